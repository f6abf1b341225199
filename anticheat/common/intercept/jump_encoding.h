// Encodings of the jumps and calls the engine writes, with their byte layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace intercept {

constexpr std::uint8_t kOpJmpRel32 = 0xE9;   // E9 rel32: jmp next + rel32
constexpr std::uint8_t kOpCallRel32 = 0xE8;  // E8 rel32: call next + rel32
constexpr std::uint8_t kOpInt3 = 0xCC;       // filler behind the jump at an intercepted target
constexpr std::size_t kRel32JumpSize = 5;
constexpr std::size_t kAbsoluteJumpSize = 14;  // FF 25 00000000 <abs64>: jmp [rip+0]
constexpr std::size_t kAbsoluteJumpAddressOffset = 6;
constexpr std::size_t kAbsoluteCallSize = 16;  // FF 15 02000000 EB 08 <abs64>: call [rip+2]; jmp +8

inline void StoreLe32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline void StoreLe64(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::uint32_t LoadLe32(const std::uint8_t* at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

inline std::uint64_t LoadLe64(const std::uint8_t* at) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | at[i];
  return v;
}

// Whether `to` is reachable with a signed 32-bit displacement counted from `next`.
inline bool FitsRel32(std::uint64_t next, std::uint64_t to) {
  const std::int64_t d = static_cast<std::int64_t>(to - next);
  return d >= INT32_MIN && d <= INT32_MAX;
}

// E9 rel32 (or E8 rel32) at `at`, which runs at address `from`; the displacement wraps modulo 2^32,
// so on 32-bit x86 every destination is reachable.
inline void WriteRel32(std::uint8_t* at, std::uint8_t opcode, std::uint64_t from, std::uint64_t to) {
  at[0] = opcode;
  StoreLe32(at + 1, static_cast<std::uint32_t>(to - (from + kRel32JumpSize)));
}

// Destination of the E9/E8 rel32 at `at`, which runs at address `from` (64-bit arithmetic).
inline std::uint64_t Rel32Destination(const std::uint8_t* at, std::uint64_t from) {
  const auto disp = static_cast<std::int32_t>(LoadLe32(at + 1));
  return from + kRel32JumpSize + static_cast<std::uint64_t>(static_cast<std::int64_t>(disp));
}

// FF 25 00000000 <abs64>: jmp qword [rip+0] - reaches anywhere, clobbers nothing.
inline void WriteAbsoluteJump(std::uint8_t* at, std::uint64_t to) {
  static const std::uint8_t kHead[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  std::memcpy(at, kHead, sizeof kHead);
  StoreLe64(at + kAbsoluteJumpAddressOffset, to);
}

inline bool IsAbsoluteJump(const std::uint8_t* at) {
  static const std::uint8_t kHead[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
  return std::memcmp(at, kHead, sizeof kHead) == 0;
}

// FF 15 02000000 EB 08 <abs64>: call qword [rip+2]; jmp over the address.
inline void WriteAbsoluteCall(std::uint8_t* at, std::uint64_t to) {
  static const std::uint8_t kHead[8] = {0xFF, 0x15, 0x02, 0x00, 0x00, 0x00, 0xEB, 0x08};
  std::memcpy(at, kHead, sizeof kHead);
  StoreLe64(at + 8, to);
}

}  // namespace intercept
