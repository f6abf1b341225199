// Arbitrary module streams against the master's session, cut into pieces by the first byte, with
// the output drained in odd amounts: no crash, no read past a buffer, sane end states.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "master_session.h"

using namespace tovrel::mastersrv;

namespace {
// Every stored row is plain printable ASCII, one per report line.
class CheckingSink : public ReportSink {
 public:
  void Submit(ReportRecord record) override {
    for (const std::string* text : {&record.playerName, &record.detectionName, &record.serverAddress}) {
      for (char c : *text) {
        if (c <= 0x20 || c >= 0x7F) std::abort();
      }
    }
    ++count;
  }
  size_t count = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::shared_ptr<const MasterCatalog> catalog = [] {
    auto c = std::make_shared<MasterCatalog>();
    c->versions[kServerModule] = 69;
    c->versions[kClientModule] = 130;
    c->dataAnswer = std::make_shared<Bytes>(Bytes{0, 0, 0, 0});
    c->updateAnswers[kServerModule] = std::make_shared<Bytes>(Bytes{1, 0, 0, 0, 'S'});
    c->detectionNames[7] = std::string("aim\0\x7f \\", 7);
    return c;
  }();
  const size_t piece = 1 + data[0] % 64;
  ++data;
  --size;
  CheckingSink sink;
  MasterSession session(catalog, 0xA7, "10.0.0.1:5000", &sink);
  std::vector<std::string> log;
  size_t sent = 0;
  for (size_t at = 0; at < size; at += piece) {
    const bool open = session.Feed(data + at, piece < size - at ? piece : size - at, &log);
    while (session.HasOutput()) {
      const size_t n = session.OutputSize();
      if (n == 0 || session.OutputData() == nullptr) std::abort();
      session.Consumed(n > 7 ? 7 : n);
      sent += n > 7 ? 7 : n;
    }
    if (!open) break;
  }
  // Everything a session can send is bounded: two versions and one answer.
  if (sent > 8 + 5) std::abort();
  if (log.size() > kMaxReportsPerConnection + 2) std::abort();
  if (sink.count > kMaxReportsPerConnection || sink.count > log.size()) std::abort();
  session.PeerClosed(&log);
  if (!session.Failed()) std::abort();
  return 0;
}
