// x86-64: the target's first instructions rebuilt to run at another address, followed by the jump back.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intercept {

// Room for up to 5 moved instructions grown into absolute forms (16 bytes each) plus the jump back.
constexpr std::size_t kRelocatedStubCapacity = 5 * 16 + 14;

// Rebuilds the whole instructions of [code_address, code_address + length) - `code` holds their bytes - to
// run at stub_address, then jumps to code_address + length. RIP-relative operands are re-pointed at the
// same data; relative jumps, conditional jumps and calls are re-encoded (rel32 when it reaches, else an
// absolute form). Returns the stub size, or 0 when an instruction cannot be moved safely: undecodable,
// loop/jrcxz, a branch back into the moved bytes, or a RIP-relative operand out of 32-bit reach.
std::size_t BuildRelocatedStub(const std::uint8_t* code, std::uint64_t code_address, std::size_t length,
                               std::uint64_t stub_address, std::uint8_t* out, std::size_t capacity);

}  // namespace intercept
