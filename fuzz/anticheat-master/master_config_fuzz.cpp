// Feeds the "tovrel.cfg" reader arbitrary files.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tovrel/master/master_config_file.h"
#include "tovrel/master/master_settings.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// The context is the caller's int, raised once per message so the total can be checked against the
// parser's return value.
void Printed(void* count, const char* text) {
  Check(std::strlen(text) < 128);
  ++*static_cast<int*>(count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Defaults go in first, so an input that sets nothing must still pass the host and port checks
  // below.
  tovrel::master::MasterEndpoint endpoint = tovrel::master::DefaultMasterEndpoint();
  int printed = 0;
  const int problems = tovrel::master::ParseMasterConfig(reinterpret_cast<const char*>(data), size, &endpoint,
                                                         &Printed, &printed);
  Check(problems == printed);
  Check(!endpoint.host.empty() && endpoint.host.size() <= tovrel::master::kMaxHostNameLength);
  // A space, colon or control byte left in the host aborts here.
  Check(endpoint.host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
        std::string::npos);
  Check(endpoint.port != 0);
  return 0;
}
