/*
 * Keeps the error in the thread's Windows last-error slot, which later API calls may overwrite.
 */
#include <windows.h>

#include "intercept.h"
#include "last_error.h"

namespace intercept {

void SetInterceptError(std::uint32_t code) { SetLastError(code); }

}  // namespace intercept

std::uint32_t InterceptLastError() { return GetLastError(); }
