/*
 * Copies one IA-32 instruction and corrects its relative operand by the distance moved.
 * CopyRebased32 takes the running addresses apart from the buffers, so code can be prepared away
 * from where it will run; CopyInstruction passes the real pointers for both.
 */
#include "instruction_copier.h"

#include <cstring>

#include "intercept.h"
#include "jump_encoding.h"
#include "last_error.h"
#include "x86_decoder.h"

namespace intercept {

std::size_t CopyRebased32(const std::uint8_t* source, std::uint32_t source_address, std::uint8_t* destination,
                          std::uint32_t destination_address, std::uint32_t keep_begin, std::uint32_t keep_end) {
  Instruction ins;
  if (!DecodeInstruction(source, CpuMode::k32, &ins)) return 0;
  // The copy comes first and only the operand is patched afterwards, so a later return of 0 leaves
  // the unadjusted bytes in destination.
  std::memcpy(destination, source, ins.length);
  if (ins.rel_size == 0) return ins.length;

  const std::uint8_t* rel = source + ins.rel_offset;
  std::int32_t disp = 0;
  switch (ins.rel_size) {
    case 1: disp = static_cast<std::int8_t>(rel[0]); break;
    case 2: disp = static_cast<std::int16_t>(rel[0] | (rel[1] << 8)); break;
    default: disp = static_cast<std::int32_t>(LoadLe32(rel)); break;
  }
  // Where the branch goes; a 16-bit operand size truncates the instruction pointer to 16 bits.
  std::uint32_t where = source_address + ins.length + static_cast<std::uint32_t>(disp);
  if (ins.rel_size == 2) where &= 0xFFFF;
  // Both bounds equal, as CopyInstruction passes them, make an empty block, and every relative
  // operand is re-based.
  if (where >= keep_begin && where < keep_end) return ins.length;

  // The instruction length cancels out, and unsigned wrap serves moves in both directions. A
  // 5-byte call at 0x1000 with displacement 0x20 goes to 0x1025; at 0x3000 it needs 0x20 - 0x2000
  // = -0x1FE0, and 0x3005 - 0x1FE0 is 0x1025 again.
  const std::uint32_t rebased = static_cast<std::uint32_t>(disp) + (source_address - destination_address);
  std::uint8_t* out = destination + ins.rel_offset;
  switch (ins.rel_size) {
    case 1: {
      const auto d = static_cast<std::int32_t>(rebased);
      // A short jump of +0x10 moved up by 0x100 would need -240, below the limit of -128.
      if (d < INT8_MIN || d > INT8_MAX) return 0;  // would branch somewhere else
      out[0] = static_cast<std::uint8_t>(d);
      break;
    }
    case 2:  // exact modulo 2^16, which is all a 16-bit branch keeps
      out[0] = static_cast<std::uint8_t>(rebased);
      out[1] = static_cast<std::uint8_t>(rebased >> 8);
      break;
    default:
      StoreLe32(out, rebased);
      break;
  }
  return ins.length;
}

#if defined(__i386__) || defined(_M_IX86)
void* CopyInstruction(const void* source, void* destination) {
  if (source == nullptr || destination == nullptr) {
    SetInterceptError(kInterceptErrorInvalidData);
    return nullptr;
  }
  const auto src = static_cast<const std::uint8_t*>(source);
  const std::size_t length =
      CopyRebased32(src, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(source)),
                    static_cast<std::uint8_t*>(destination),
                    static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(destination)), 0, 0);
  if (length == 0) {
    SetInterceptError(kInterceptErrorInvalidData);
    return nullptr;
  }
  // The result can be passed back as the next source; the caller advances destination by the same
  // length.
  return const_cast<std::uint8_t*>(src + length);
}
#endif

}  // namespace intercept
