// The 32-bit instruction copier: moves one IA-32 instruction to another address, re-basing a relative
// operand so the copy still branches to the same place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intercept {

// Copies the instruction at `source` (running at source_address) to `destination` (to run at
// destination_address). A relative operand of 1, 2 or 4 bytes gets source displacement + (source_address
// - destination_address). A branch into [keep_begin, keep_end) - the block moving along with the
// instruction - keeps its displacement. Returns the length, or 0 when the instruction cannot be decoded
// or a re-based 1-byte displacement no longer fits.
std::size_t CopyRebased32(const std::uint8_t* source, std::uint32_t source_address, std::uint8_t* destination,
                          std::uint32_t destination_address, std::uint32_t keep_begin, std::uint32_t keep_end);

#if defined(__i386__) || defined(_M_IX86)
// Copies the instruction at `source` to `destination`, re-basing it for its new address. Returns the
// address of the next source instruction, or null with last error 13 when `source` is null, the
// instruction is unknown or a re-based short displacement does not reach from `destination`.
void* CopyInstruction(const void* source, void* destination);
#endif

}  // namespace intercept
