/*
 * Rebuilds a run of x86-64 instructions to work at another address and appends a jump to the code
 * behind the run. BuildRelocatedStub decodes one instruction at a time and keeps separate read and
 * write positions, because branches may change size. EmitBranch re-encodes the relative branches;
 * other instructions are copied, with RIP-relative displacements recomputed. Output is written
 * along the way, so after a result of 0 the buffer may hold a partial stub.
 */
#include "relocated_stub.h"

#include <cstring>

#include "jump_encoding.h"
#include "x86_decoder.h"

namespace intercept {
namespace {

// The size is 1 or 4 here, since the decoder refuses 16-bit branches in 64-bit mode. Sign
// extension keeps backward branches intact: the operand FE reads as -2.
std::int64_t ReadRelative(const std::uint8_t* at, unsigned size) {
  if (size == 1) return static_cast<std::int8_t>(at[0]);
  return static_cast<std::int32_t>(LoadLe32(at));
}

// Writes the branch `ins` (leading to `destination`) at out, which runs at `pc`. Returns its size, or 0.
std::size_t EmitBranch(const Instruction& ins, std::uint64_t destination, std::uint8_t* out, std::uint64_t pc) {
  switch (ins.branch) {
    case BranchKind::kJump:
      if (FitsRel32(pc + kRel32JumpSize, destination)) {
        WriteRel32(out, kOpJmpRel32, pc, destination);
        return kRel32JumpSize;
      }
      WriteAbsoluteJump(out, destination);
      return kAbsoluteJumpSize;
    case BranchKind::kCall:
      if (FitsRel32(pc + kRel32JumpSize, destination)) {
        WriteRel32(out, kOpCallRel32, pc, destination);
        return kRel32JumpSize;
      }
      WriteAbsoluteCall(out, destination);
      return kAbsoluteCallSize;
    case BranchKind::kConditional: {
      // The low four bits hold the condition in both the 7x and the 0F 8x form. Flipping bit 0
      // negates it, so 4 (equal) becomes 5 (not equal).
      const std::uint8_t condition = ins.opcode & 0x0F;
      if (FitsRel32(pc + 6, destination)) {  // 0F 8x rel32
        out[0] = 0x0F;
        out[1] = static_cast<std::uint8_t>(0x80 | condition);
        StoreLe32(out + 2, static_cast<std::uint32_t>(destination - (pc + 6)));
        return 6;
      }
      // 7y 0E (the opposite condition skips) then FF 25 00000000 <abs64>
      out[0] = static_cast<std::uint8_t>(0x70 | (condition ^ 1));
      out[1] = static_cast<std::uint8_t>(kAbsoluteJumpSize);
      WriteAbsoluteJump(out + 2, destination);
      return 2 + kAbsoluteJumpSize;
    }
    default:  // loop, loope, loopne, jrcxz: no long form
      return 0;
  }
}

}  // namespace

std::size_t BuildRelocatedStub(const std::uint8_t* code, std::uint64_t code_address, std::size_t length,
                               std::uint64_t stub_address, std::uint8_t* out, std::size_t capacity) {
  const std::uint64_t moved_end = code_address + length;
  std::size_t in = 0;
  std::size_t size = 0;
  while (in < length) {
    Instruction ins;
    if (!DecodeInstruction(code + in, CpuMode::k64, &ins)) return 0;
    // An instruction that crosses the end of the run would be moved only in part, so it is
    // refused. 16 bytes cover the largest output of one step: the absolute call, or a 2-byte skip
    // plus the 14-byte jump.
    if (in + ins.length > length || size + 16 > capacity) return 0;
    const std::uint64_t pc_in = code_address + in;
    const std::uint64_t pc_out = stub_address + size;
    if (ins.branch != BranchKind::kNone) {
      const std::uint64_t destination =
          pc_in + ins.length + static_cast<std::uint64_t>(ReadRelative(code + in + ins.rel_offset, ins.rel_size));
      // Branching into the moved bytes would land in the jump that replaces them.
      if (destination >= code_address && destination < moved_end) return 0;
      const std::size_t written = EmitBranch(ins, destination, out + size, pc_out);
      if (written == 0) return 0;
      size += written;
    } else {
      std::memcpy(out + size, code + in, ins.length);
      if (ins.rip_relative) {
        const auto disp = static_cast<std::int32_t>(LoadLe32(code + in + ins.disp_offset));
        const std::uint64_t data = pc_in + ins.length + static_cast<std::uint64_t>(static_cast<std::int64_t>(disp));
        if (!FitsRel32(pc_out + ins.length, data)) return 0;
        // The displacement counts from the end of the instruction. For 7 bytes at 0x1000 with
        // displacement 0x100 the data is at 0x1107; moved to 0x3000, the instruction needs 0x1107
        // - 0x3007 = -0x1F00.
        StoreLe32(out + size + ins.disp_offset, static_cast<std::uint32_t>(data - (pc_out + ins.length)));
      }
      size += ins.length;
    }
    in += ins.length;
  }
  // Asks for room for the long jump even when the 5-byte form turns out to reach.
  if (size + kAbsoluteJumpSize > capacity) return 0;
  const std::uint64_t pc_out = stub_address + size;
  if (FitsRel32(pc_out + kRel32JumpSize, moved_end)) {
    WriteRel32(out + size, kOpJmpRel32, pc_out, moved_end);
    return size + kRel32JumpSize;
  }
  WriteAbsoluteJump(out + size, moved_end);
  return size + kAbsoluteJumpSize;
}

}  // namespace intercept
