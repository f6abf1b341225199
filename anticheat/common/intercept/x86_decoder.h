// Length decoder for one IA-32 / x86-64 instruction: where its prefixes, opcode, ModR/M, displacement,
// immediate and relative operand sit, so the instruction can be moved to another address.
#pragma once

#include <cstdint>

namespace intercept {

enum class CpuMode : std::uint8_t { k32, k64 };

enum class BranchKind : std::uint8_t {
  kNone,
  kJump,         // EB rel8, E9 rel16/32
  kConditional,  // 70-7F rel8, 0F 80-8F rel16/32
  kCall,         // E8 rel16/32
  kLoop,         // E0-E3 rel8 (loopne, loope, loop, jcxz)
};

enum class OpcodeMap : std::uint8_t { kOneByte, k0F, k0F38, k0F3A };

constexpr unsigned kMaxInstructionLength = 15;

struct Instruction {
  std::uint8_t length = 0;
  OpcodeMap map = OpcodeMap::kOneByte;
  std::uint8_t opcode = 0;         // the opcode byte within its map
  std::uint8_t opcode_offset = 0;  // where that byte sits
  bool has_modrm = false;
  std::uint8_t modrm = 0;
  std::uint8_t disp_offset = 0;  // displacement of the memory operand
  std::uint8_t disp_size = 0;
  std::uint8_t imm_offset = 0;   // immediates (including a relative operand)
  std::uint8_t imm_size = 0;
  bool rip_relative = false;     // x86-64: the 4-byte displacement counts from the next instruction
  BranchKind branch = BranchKind::kNone;
  std::uint8_t rel_offset = 0;   // relative operand of a branch: 1, 2 or 4 bytes
  std::uint8_t rel_size = 0;
  std::uint8_t segment_prefix = 0;  // last of 26 2E 36 3E 64 65, or 0
  bool operand_size_prefix = false;
  bool address_size_prefix = false;
  std::uint8_t rex = 0;          // x86-64 REX byte in effect, or 0
  bool vex = false;
};

// Decodes the instruction at code (at most 15 bytes are read). Returns false for an invalid or
// unsupported encoding (EVEX, XOP, 3DNow!, far transfers in 64-bit mode, XBEGIN).
bool DecodeInstruction(const std::uint8_t* code, CpuMode mode, Instruction* out);

// The mode this program runs in.
constexpr CpuMode NativeCpuMode() {
#if defined(__x86_64__) || defined(_M_X64)
  return CpuMode::k64;
#else
  return CpuMode::k32;
#endif
}

}  // namespace intercept
