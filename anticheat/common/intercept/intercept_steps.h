// The two steps of the engine for the architecture being built (intercept_x86.cpp or
// intercept_x64.cpp); intercept_api.cpp puts the public functions over them.
#pragma once
#include <cstdint>

namespace intercept {

// Both return 0 or the error code; the caller sets the last error once the protection is back, so
// the platform calls made meanwhile cannot overwrite it.
std::uint32_t Intercept(void* target, void* replacement, void* trampoline);
std::uint32_t Restore(void* trampoline, void* replacement);

}  // namespace intercept
