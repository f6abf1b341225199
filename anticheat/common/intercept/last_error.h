// The engine's last-error value: the thread's Windows last error, or a thread-local stand-in elsewhere.
#pragma once

#include <cstdint>

namespace intercept {

void SetInterceptError(std::uint32_t code);

// Sets the last error and returns false, for `return Fail(code);`.
inline bool Fail(std::uint32_t code) {
  SetInterceptError(code);
  return false;
}

}  // namespace intercept
