// Client mode needs TovrelClient, which exists for Windows only: on Linux the host says so.
#include <cstdio>

#include "client_host.h"

namespace tovrel::host {

int RunClient(const ClientOptions&) {
  std::fprintf(stderr, "tovrel-host: client mode needs TovrelClient, a Windows module; run tovrel-host.exe\n");
  return 2;
}

}  // namespace tovrel::host
