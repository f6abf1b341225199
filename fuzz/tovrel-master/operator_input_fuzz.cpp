// The operator's settings that the master parses: --report-from address lists and --reports URLs.
// A list is taken or refused with a message; a URL's password spans lie inside it, in order,
// without overlap, and none of their bytes is left in the redacted text's place of them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "connection_secrets.h"
#include "peer_limits.h"

using namespace tovrel::mastersrv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  std::vector<Ipv4Range> ranges;
  std::string error;
  if (ParseIpv4Ranges(text, &ranges, &error)) {
    if (ranges.empty()) std::abort();
    for (const Ipv4Range& r : ranges) {
      if ((r.network & ~r.mask) != 0 || !InRanges(ranges, r.network)) std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }

  size_t end = 0;
  std::string rebuilt;
  for (const auto& [at, length] : ConnectionPasswordSpans(text)) {
    if (at < end || at > text.size() || length > text.size() - at) std::abort();
    rebuilt += text.substr(end, at - end) + "***";
    end = at + length;
  }
  if (rebuilt + text.substr(end) != RedactConnectionString(text)) std::abort();
  return 0;
}
