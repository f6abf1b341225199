// InterceptFunction and RestoreFunction over the architecture's steps.
#include "intercept.h"
#include "intercept_steps.h"
#include "last_error.h"

bool InterceptFunction(void* target, void* replacement, void* trampoline) {
  const std::uint32_t error = intercept::Intercept(target, replacement, trampoline);
  // Success short-circuits past Fail, so the last error means something only after a false return.
  return error == 0 || intercept::Fail(error);
}

bool RestoreFunction(void* trampoline, void* replacement) {
  const std::uint32_t error = intercept::Restore(trampoline, replacement);
  // Fail runs after Restore has returned, when its local objects are already destroyed.
  return error == 0 || intercept::Fail(error);
}
