/*
 * Prints module messages and start failures on stdout, each with its own prefix.
 */
#include "hosted_module.h"

namespace tovrel::host {

void TOVREL_CALL PrintFromModule(const char* text) {
  std::printf("[module] %s\n", text);
  std::fflush(stdout);
}

int HostFailure(const char* what) {
  std::printf("[host] %s\n", what);
  return 1;
}

}  // namespace tovrel::host
