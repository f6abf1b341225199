// Instruction lengths and operand positions of the decoder, and how much of an entry gets moved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry_measure.h"
#include "hex_bytes.h"
#include "x86_decoder.h"

namespace intercept {
namespace {

struct DecodeCase {
  CpuMode mode;
  const char* hex;
  unsigned length;  // 0: refused
  unsigned rel_size;
  bool rip_relative;
};

std::string Name(const DecodeCase& c) { return std::string(c.mode == CpuMode::k32 ? "32: " : "64: ") + c.hex; }

constexpr CpuMode k32 = CpuMode::k32;
constexpr CpuMode k64 = CpuMode::k64;

const DecodeCase kDecodeCases[] = {
    // 32-bit prologues and ModR/M forms
    {k32, "55", 1, 0, false},                    // push ebp
    {k32, "8B FF", 2, 0, false},                 // mov edi, edi
    {k32, "83 EC 10", 3, 0, false},              // sub esp, 0x10
    {k32, "81 EC 00 01 00 00", 6, 0, false},     // sub esp, 0x100
    {k32, "66 81 EC 00 01", 5, 0, false},        // operand size: imm16
    {k32, "8B 45 08", 3, 0, false},              // mod 01: disp8
    {k32, "8B 80 00 01 00 00", 6, 0, false},     // mod 10: disp32
    {k32, "8B 44 24 04", 4, 0, false},           // SIB + disp8
    {k32, "8B 84 24 00 01 00 00", 7, 0, false},  // SIB + disp32
    {k32, "8B 04 25 78 56 34 12", 7, 0, false},  // SIB base 101 under mod 00: disp32
    {k32, "8B 05 78 56 34 12", 6, 0, false},     // mod 00 r/m 101: disp32, absolute in 32-bit
    {k32, "8B C8", 2, 0, false},                 // mod 11
    {k32, "67 8B 46 08", 4, 0, false},           // 16-bit addressing, disp8
    {k32, "67 8B 06 34 12", 5, 0, false},        // 16-bit addressing, [disp16]
    {k32, "C7 45 FC 00 00 00 00", 7, 0, false},
    {k32, "66 C7 45 FC 34 12", 6, 0, false},
    {k32, "F6 45 08 01", 4, 0, false},           // test byte [ebp+8], 1
    {k32, "F6 D8", 2, 0, false},                 // neg al: no immediate
    {k32, "F7 C1 00 00 00 01", 6, 0, false},     // test ecx, imm32
    {k32, "66 F7 C1 34 12", 5, 0, false},
    {k32, "F7 D9", 2, 0, false},                 // neg ecx
    {k32, "64 A1 00 00 00 00", 6, 0, false},     // mov eax, fs:[0]
    {k32, "67 A1 34 12", 4, 0, false},           // moffs16
    {k32, "68 78 56 34 12", 5, 0, false},
    {k32, "6A 01", 2, 0, false},
    {k32, "66 B8 34 12", 4, 0, false},
    {k32, "C8 10 00 00", 4, 0, false},           // enter
    {k32, "C2 08 00", 3, 0, false},
    {k32, "C3", 1, 0, false},
    {k32, "9A 78 56 34 12 08 00", 7, 0, false},  // call far
    {k32, "40", 1, 0, false},                    // inc eax (a REX byte in 64-bit mode)
    {k32, "FF 25 78 56 34 12", 6, 0, false},     // jmp [abs32]
    {k32, "2E FF 25 78 56 34 12", 7, 0, false},
    {k32, "FF 15 78 56 34 12", 6, 0, false},
    {k32, "0F B6 45 08", 4, 0, false},           // movzx
    {k32, "0F 1F 44 00 00", 5, 0, false},        // nop dword
    {k32, "0F 38 00 C1", 4, 0, false},           // pshufb
    {k32, "66 0F 3A 0F C1 08", 6, 0, false},     // palignr imm8
    {k32, "0F BA E0 05", 4, 0, false},           // bt eax, 5
    {k32, "F3 0F 1E FB", 4, 0, false},           // endbr32
    {k32, "0F 0B", 2, 0, false},
    {k32, "0F 21 4F", 3, 0, false},              // mov edi, dr1: mod is ignored
    {k32, "CD 80", 2, 0, false},
    {k32, "C5 45 08", 3, 0, false},              // lds eax, [ebp+8]
    {k32, "C5 F8 77", 3, 0, false},              // vzeroupper
    {k32, "C4 E2 79 18 45 08", 6, 0, false},     // vbroadcastss xmm0, [ebp+8]
    {k32, "66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", 15, 0, false},
    // 32-bit relative operands
    {k32, "E8 00 00 00 00", 5, 4, false},
    {k32, "E9 00 00 00 00", 5, 4, false},
    {k32, "66 E9 34 12", 4, 2, false},
    {k32, "EB 05", 2, 1, false},
    {k32, "74 05", 2, 1, false},
    {k32, "0F 84 00 01 00 00", 6, 4, false},
    {k32, "66 0F 84 34 12", 5, 2, false},
    {k32, "E0 FE", 2, 1, false},
    {k32, "E2 FE", 2, 1, false},
    {k32, "E3 FE", 2, 1, false},
    // 32-bit refusals
    {k32, "D6", 0, 0, false},
    {k32, "0F 0F C1 B4", 0, 0, false},           // 3DNow!
    {k32, "66 66 66 66 66 66 66 66 66 66 66 66 66 66 66 90", 0, 0, false},  // longer than 15
    // 64-bit
    {k64, "48 83 EC 78", 4, 0, false},
    {k64, "48 8B 84 24 A8 00 00 00", 8, 0, false},
    {k64, "48 89 5C 24 08", 5, 0, false},
    {k64, "40 53", 2, 0, false},
    {k64, "41 57", 2, 0, false},
    {k64, "48 B8 88 77 66 55 44 33 22 11", 10, 0, false},  // mov rax, imm64
    {k64, "B8 44 33 22 11", 5, 0, false},
    {k64, "48 C7 C0 44 33 22 11", 7, 0, false},            // imm32 despite REX.W
    {k64, "66 48 C7 C0 44 33 22 11", 8, 0, false},         // REX.W wins over 66
    {k64, "48 A1 88 77 66 55 44 33 22 11", 10, 0, false},  // moffs64
    {k64, "67 48 A1 78 56 34 12", 7, 0, false},            // moffs32
    {k64, "66 0F 1F 44 00 00", 6, 0, false},
    {k64, "F3 0F 1E FA", 4, 0, false},                     // endbr64
    {k64, "8B 04 25 78 56 34 12", 7, 0, false},            // SIB absolute: not RIP-relative
    {k64, "8F 45 08", 3, 0, false},                        // pop [rbp+8]
    {k64, "C5 F8 77", 3, 0, false},
    {k64, "C4 E3 79 0F C1 08", 6, 0, false},               // vpalignr imm8
    // 64-bit RIP-relative
    {k64, "48 8B 05 00 00 00 00", 7, 0, true},
    {k64, "48 8D 0D 00 00 00 00", 7, 0, true},
    {k64, "C7 05 01 00 00 00 02 00 00 00", 10, 0, true},  // displacement, then imm32
    {k64, "80 3D 00 00 00 00 00", 7, 0, true},
    {k64, "FF 25 00 00 00 00", 6, 0, true},
    {k64, "FF 15 00 00 00 00", 6, 0, true},
    {k64, "C5 FA 6F 05 00 00 00 00", 8, 0, true},
    {k64, "67 8B 05 00 00 00 00", 7, 0, true},
    // 64-bit relative operands
    {k64, "E8 00 00 00 00", 5, 4, false},
    {k64, "EB FE", 2, 1, false},
    {k64, "0F 85 00 00 00 00", 6, 4, false},
    {k64, "E3 00", 2, 1, false},
    // 64-bit refusals
    {k64, "06", 0, 0, false},                   // push es
    {k64, "9A 78 56 34 12 08 00", 0, 0, false},
    {k64, "62 F1 7C 48 10 00", 0, 0, false},    // EVEX
    {k64, "8F E8 78 C2 C1 08", 0, 0, false},    // XOP
    {k64, "C7 F8 00 00 00 00", 0, 0, false},    // xbegin
    {k64, "66 E9 34 12", 0, 0, false},          // 16-bit near branch
};

TEST(Decoder, LengthsAndOperandsOfEncodedInstructions) {
  for (const DecodeCase& c : kDecodeCases) {
    std::vector<std::uint8_t> bytes = HexBytes(c.hex);
    bytes.resize(32, 0xCC);  // what follows never counts
    Instruction ins;
    const bool ok = DecodeInstruction(bytes.data(), c.mode, &ins);
    if (c.length == 0) {
      EXPECT_FALSE(ok) << Name(c);
      continue;
    }
    ASSERT_TRUE(ok) << Name(c);
    EXPECT_EQ(ins.length, c.length) << Name(c);
    EXPECT_EQ(ins.rel_size, c.rel_size) << Name(c);
    EXPECT_EQ(ins.rip_relative, c.rip_relative) << Name(c);
    if (c.rel_size != 0) {
      EXPECT_EQ(ins.rel_offset + ins.rel_size, c.length) << Name(c);
    }
  }
}

TEST(Decoder, RipRelativeDisplacementPositionAndBranchKinds) {
  Instruction ins;
  std::vector<std::uint8_t> store = HexBytes("C7 05 01 00 00 00 02 00 00 00");
  ASSERT_TRUE(DecodeInstruction(store.data(), k64, &ins));
  EXPECT_EQ(ins.disp_offset, 2);
  EXPECT_EQ(ins.disp_size, 4);

  const struct {
    const char* hex;
    BranchKind kind;
  } kinds[] = {{"E8 00 00 00 00", BranchKind::kCall}, {"E9 00 00 00 00", BranchKind::kJump},
               {"EB 00", BranchKind::kJump},          {"7F 00", BranchKind::kConditional},
               {"0F 8C 00 00 00 00", BranchKind::kConditional}, {"E1 00", BranchKind::kLoop}};
  for (const auto& k : kinds) {
    std::vector<std::uint8_t> bytes = HexBytes(k.hex);
    bytes.resize(16, 0x90);
    ASSERT_TRUE(DecodeInstruction(bytes.data(), k32, &ins)) << k.hex;
    EXPECT_EQ(ins.branch, k.kind) << k.hex;
  }
}

struct EntryCase {
  CpuMode mode;
  const char* hex;
  std::size_t moved;  // 0: refused
};

const EntryCase kEntryCases[] = {
    {k32, "8B FF 55 8B EC 83 EC 10", 5},  // hot-patch prologue: exactly 5
    {k32, "55 8B EC 83 EC 10", 6},        // instructions are never split
    {k32, "C3", 0},                       // 1-byte return
    {k32, "C2 04 00", 0},                 // return with immediate, still below 5
    {k32, "55 C3", 0},
    {k32, "E9 00 00 00 00 CC", 5},        // an already intercepted function
    {k32, "6A 00 E9 00 00 00 00", 7},     // a jump included once it completes the entry
    {k32, "FF 25 78 56 34 12", 6},
    {k32, "64 FF 25 78 56 34 12", 7},
    {k32, "90 90 90 E0 FE 90", 5},
    {k32, "90 E0 FE 90 90 90", 0},
    {k32, "90 90 EB 01 90 90", 5},        // a short jump does not end the 32-bit entry
    {k32, "D6 90 90 90 90", 0},
    {k64, "48 83 EC 78 48 8B 84 24 A8 00 00 00", 12},
    {k64, "48 89 5C 24 08 57", 5},
    {k64, "40 53 48 83 EC 20", 6},
    {k64, "EB 05 90 90 90 90", 0},
    {k64, "41 FF E3 90 90 90", 0},        // jmp r11
    {k64, "FF 25 00 00 00 00", 6},        // import thunk
    {k64, "F3 0F 1E FA 55 48 89 E5", 5},
};

TEST(EntryMeasure, MovesWholeInstructionsUntilTheJumpFits) {
  for (const EntryCase& c : kEntryCases) {
    std::vector<std::uint8_t> bytes = HexBytes(c.hex);
    bytes.resize(48, 0x90);
    EXPECT_EQ(MeasureEntry(bytes.data(), c.mode), c.moved) << c.hex;
  }
}

}  // namespace
}  // namespace intercept
