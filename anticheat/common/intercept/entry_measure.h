// How many bytes of whole instructions at a function's entry make room for the 5-byte jump.
#pragma once

#include <cstddef>
#include <cstdint>

#include "x86_decoder.h"

namespace intercept {

constexpr std::size_t kEntryJumpSize = 5;   // E9 rel32 written at the target
constexpr std::size_t kMaxMovedBytes = 26;  // what fits the trampoline in front of its own jump back

// Whether execution never falls through to the next instruction, so the entry cannot grow past it.
// 32-bit: jmp rel (E9), E0, ret (C3, C2) and jmp [mem32] (FF 25). 64-bit: every unconditional jump
// or return.
bool EndsEntry(const Instruction& ins, CpuMode mode);

// Adds up whole instructions from `code` until there are at least 5 bytes, stopping early at an
// instruction for which EndsEntry holds. Returns the total, or 0 when the entry is too short, longer
// than 26 bytes or not decodable.
std::size_t MeasureEntry(const std::uint8_t* code, CpuMode mode);

}  // namespace intercept
