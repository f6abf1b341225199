// The interception steps for 32-bit x86: the moved instructions run inside the caller's
// 32-byte trampoline.
//
// Trampoline:  0 .. n-1   the target's first n bytes, re-based    (5 <= n <= 26)
//              n .. n+4   E9 rel32 -> target + n
//              n+5 .. 30  CC (unused)
//              31         n
// Target:      0 .. 4     E9 rel32 -> replacement
//              5 .. n-1   CC
#if defined(__i386__) || defined(_M_IX86)

#include <cstring>

#include "code_protection.h"
#include "entry_measure.h"
#include "instruction_copier.h"
#include "intercept.h"
#include "intercept_steps.h"
#include "jump_encoding.h"
#include "last_error.h"
#include "x86_decoder.h"

namespace intercept {
namespace {

constexpr std::size_t kTrampolineSize = sizeof(InterceptTrampoline);
constexpr std::size_t kMovedCountOffset = kTrampolineSize - 1;
// A copy buffer with room for a last instruction that overshoots n (a damaged trampoline).
constexpr std::size_t kCopyBufferSize = kTrampolineSize + kMaxInstructionLength;

std::uint32_t AddressOf(const void* p) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Copies whole instructions of [from, from + n) to `out` (kCopyBufferSize bytes) for running at to_address.
// False unless they add up to exactly n and every relative operand still reaches its destination.
bool CopyBlock(const std::uint8_t* from, std::size_t n, std::uint8_t* out, std::uint32_t to_address) {
  const std::uint32_t from_address = AddressOf(from);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t length = CopyRebased32(from + done, from_address + static_cast<std::uint32_t>(done), out + done,
                                             to_address + static_cast<std::uint32_t>(done), from_address,
                                             from_address + static_cast<std::uint32_t>(n));
    if (length == 0) return false;
    done += length;
  }
  return done == n;
}

}  // namespace

std::uint32_t Intercept(void* target, void* replacement, void* trampoline) {
  if (target == nullptr || replacement == nullptr || trampoline == nullptr) return kInterceptErrorInvalidParameter;
  auto* code = static_cast<std::uint8_t*>(target);
  auto* tramp = static_cast<std::uint8_t*>(trampoline);

  const std::size_t n = MeasureEntry(code, CpuMode::k32);
  if (n == 0) return kInterceptErrorInvalidData;

  WritableCode tramp_code(trampoline, kTrampolineSize);
  if (!tramp_code.ok()) return kInterceptErrorAccessDenied;
  WritableCode target_code(target, n);
  if (!target_code.ok()) return kInterceptErrorAccessDenied;

  std::uint8_t moved[kCopyBufferSize];
  if (!CopyBlock(code, n, moved, AddressOf(tramp))) return kInterceptErrorInvalidData;

  // Nothing is written before every check has passed.
  std::memcpy(tramp, moved, n);
  WriteRel32(tramp + n, kOpJmpRel32, AddressOf(tramp + n), AddressOf(code + n));
  std::memset(tramp + n + kRel32JumpSize, kOpInt3, kMovedCountOffset - n - kRel32JumpSize);
  tramp[kMovedCountOffset] = static_cast<std::uint8_t>(n);
  tramp_code.Keep();

  WriteRel32(code, kOpJmpRel32, AddressOf(code), AddressOf(replacement));
  std::memset(code + kRel32JumpSize, kOpInt3, n - kRel32JumpSize);
  return 0;
}

std::uint32_t Restore(void* trampoline, void* replacement) {
  if (trampoline == nullptr) return kInterceptErrorInvalidHandle;
  auto* tramp = static_cast<std::uint8_t*>(trampoline);
  const std::size_t n = tramp[kMovedCountOffset];
  if (n == 0 || n >= kMovedCountOffset || tramp[n] != kOpJmpRel32) return kInterceptErrorInvalidHandle;

  const std::uint32_t target_address =
      static_cast<std::uint32_t>(Rel32Destination(tramp + n, AddressOf(tramp + n))) - static_cast<std::uint32_t>(n);
  auto* code = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(target_address));
  if (!platform::IsReadable(code, n)) return kInterceptErrorInvalidHandle;
  if (code[0] != kOpJmpRel32) return kInterceptErrorInvalidBlock;
  if (static_cast<std::uint32_t>(Rel32Destination(code, target_address)) != AddressOf(replacement)) {
    return kInterceptErrorInvalidAccess;
  }

  std::uint8_t original[kCopyBufferSize];
  if (!CopyBlock(tramp, n, original, target_address)) return kInterceptErrorInvalidData;
  WritableCode target_code(code, n);
  if (!target_code.ok()) return kInterceptErrorAccessDenied;
  std::memcpy(code, original, n);
  return 0;
}

}  // namespace intercept

#endif
