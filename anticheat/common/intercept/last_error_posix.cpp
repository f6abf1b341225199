/*
 * Stores the last error per thread, so threads never see each other's codes.
 */
#include "intercept.h"
#include "last_error.h"

namespace intercept {
namespace {
thread_local std::uint32_t g_last_error = 0;
}  // namespace

void SetInterceptError(std::uint32_t code) { g_last_error = code; }

}  // namespace intercept

std::uint32_t InterceptLastError() { return intercept::g_last_error; }
