// Arbitrary master.cfg texts: parsed or refused with a message, and a parsed one always yields a
// data answer that the modules' limits accept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "master_catalog.h"

using namespace tovrel::mastersrv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  CatalogConfig config;
  std::string error;
  if (!ParseCatalogConfig(text, &config, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const Bytes answer = BuildDataAnswer(config);
  // Walk it as a module would.
  size_t at = 0;
  for (int text = 0; text < 2; ++text) {
    if (at >= answer.size()) std::abort();
    at += 1 + answer[at];
  }
  if (at >= answer.size() || answer[at] > 10) std::abort();
  at += 1 + answer[at] * 29;
  if (at >= answer.size() || answer[at] > 32) std::abort();
  const size_t count = answer[at++];
  size_t relayed = 1;
  for (size_t i = 0; i < count; ++i) {
    if (at + 12 > answer.size()) std::abort();
    const uint32_t length = answer[at + 8] | answer[at + 9] << 8 | answer[at + 10] << 16 |
                            static_cast<uint32_t>(answer[at + 11]) << 24;
    if (length > 64) std::abort();
    at += 12 + length;
    relayed += 11 + length;
  }
  if (at != answer.size() || relayed > kDetectionRelayCapacity) std::abort();
  return 0;
}
