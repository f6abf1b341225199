// The metrics port's request reader (bytes from anybody who can reach it) and the --metrics
// address. A request's verdict, once given, stays the same whatever bytes follow (the server
// answers as soon as it has one); the reader never looks past the bound; a label value has no
// bare quote or line feed left.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "master_metrics.h"
#include "metrics_http.h"

using namespace tovrel::mastersrv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  const size_t bounded = size < kMaxMetricsRequest ? size : kMaxMetricsRequest;
  const MetricsRequest whole = ParseMetricsRequest(text, bounded);
  if (bounded == kMaxMetricsRequest && whole == MetricsRequest::kIncomplete) std::abort();
  for (size_t cut = 0; cut <= bounded; cut += 1 + cut / 4) {
    const MetricsRequest part = ParseMetricsRequest(text, cut);
    if (part != MetricsRequest::kIncomplete && part != whole) std::abort();
  }

  const std::string all(text, size);
  std::string address;
  uint16_t port = 0;
  if (ParseListenAddress(all, &address, &port)) {
    std::string again;
    uint16_t portAgain = 0;
    if (!ParseListenAddress(address + ":" + std::to_string(port), &again, &portAgain) || again != address ||
        portAgain != port) {
      std::abort();
    }
  }

  const std::string label = MetricsLabelValue(all);
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '\n') std::abort();
    if (label[i] == '\\') {
      ++i;  // an escape and what it escapes
      if (i == label.size() || (label[i] != '\\' && label[i] != '"' && label[i] != 'n')) std::abort();
    } else if (label[i] == '"') {
      std::abort();
    }
  }
  return 0;
}
