/*
 * Finds how many bytes of whole instructions the entry jump displaces, only reading the code.
 */
#include "entry_measure.h"

namespace intercept {

bool EndsEntry(const Instruction& ins, CpuMode mode) {
  // Other opcode maps reuse these byte values: 0F C3 is a store, not a return.
  if (ins.map != OpcodeMap::kOneByte || ins.vex) return false;
  const std::uint8_t reg = (ins.modrm >> 3) & 7;
  if (mode == CpuMode::k32) {
    switch (ins.opcode) {
      case 0xE9: case 0xE0: case 0xC3: case 0xC2: return true;
      case 0xFF: return ins.modrm == 0x25;
      default: return false;
    }
  }
  switch (ins.opcode) {
    case 0xE9: case 0xEB: case 0xC3: case 0xC2: case 0xCB: case 0xCA: case 0xCF: return true;
    // The reg field selects the operation under FF: 4 and 5 are jumps, while 2 and 3 are calls,
    // which come back.
    case 0xFF: return reg == 4 || reg == 5;
    default: return false;
  }
}

std::size_t MeasureEntry(const std::uint8_t* code, CpuMode mode) {
  std::size_t total = 0;
  while (total < kEntryJumpSize) {
    Instruction ins;
    if (!DecodeInstruction(code + total, mode, &ins)) return 0;
    total += ins.length;
    // A 2-byte instruction followed by ret makes 3 bytes, too few for the jump, so the result is
    // 0.
    if (EndsEntry(ins, mode)) return total < kEntryJumpSize || total > kMaxMovedBytes ? 0 : total;
  }
  return total <= kMaxMovedBytes ? total : 0;
}

}  // namespace intercept
