// Detection reports: the 48-byte record and the two-step sending exchange.
#include "tovrel/master/detection_report.h"

#include <cstring>
#include <utility>

#include "tovrel/master/master_exchange.h"

namespace tovrel::master {
namespace {

// Byte offsets inside the report.
constexpr size_t kOffOpcode = 0;
constexpr size_t kOffLocalPort = 1;    // network byte order
constexpr size_t kOffDetection = 3;    // little-endian
constexpr size_t kOffAddress = 5;      // network byte order
constexpr size_t kOffPlayerPort = 9;   // network byte order
constexpr size_t kOffName = 11;        // 36 bytes, zero-padded, not terminated when full
constexpr size_t kOffTail = 47;        // 0

// Network-order values are kept as the bytes they are in memory.
void PutRaw16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
// Through memcpy because the fields sit at odd offsets (the address starts at byte 5), where a
// direct uint32_t access could be misaligned.
void PutRaw32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t GetRaw16(const uint8_t* p) { uint16_t v; std::memcpy(&v, p, 2); return v; }
uint32_t GetRaw32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }

}  // namespace

uint32_t ReportIntervalFor(MasterResult result) {
  switch (result) {
    case MasterResult::Pending: return kReportIntervalPending;
    case MasterResult::Failed: return kReportIntervalFailed;
    // Done lands here, and so would Updated, which the reporter itself does not return.
    default: return kReportIntervalDone;
  }
}

void BuildDetectionReport(const DetectionReport& report, uint8_t scramble,
                          uint8_t out[kDetectionReportSize]) {
  // Zeroing first supplies the padding behind a short name and the whole name field when the name
  // is null.
  std::memset(out, 0, kDetectionReportSize);
  out[kOffOpcode] = kDetectionReportOpcode;
  PutRaw16(out + kOffLocalPort, report.localPortNet);
  // Low byte first whatever the host's byte order: 0x0123 is stored as 23 01.
  out[kOffDetection] = static_cast<uint8_t>(report.detection & 0xFF);
  out[kOffDetection + 1] = static_cast<uint8_t>(report.detection >> 8);
  PutRaw32(out + kOffAddress, report.playerAddressNet);
  PutRaw16(out + kOffPlayerPort, report.playerPortNet);
  if (report.name != nullptr) {
    // strncpy semantics: stop at the terminator, pad with zeros, no terminator when full.
    for (size_t i = 0; i < kReportNameSize && report.name[i] != '\0'; ++i) {
      out[kOffName + i] = static_cast<uint8_t>(report.name[i]);
    }
  }
  out[kOffTail] = 0;
  // XOR with one byte is its own inverse, so the parser repeats this loop. Starting at 1 leaves
  // the opcode readable; the zero tail goes out as the scramble byte itself.
  for (size_t i = 1; i < kDetectionReportSize; ++i) out[i] ^= scramble;
}

bool ParseDetectionReport(const uint8_t in[kDetectionReportSize], uint8_t scramble,
                          DetectionReport* report, char name[kReportNameSize + 1]) {
  uint8_t plain[kDetectionReportSize];
  plain[0] = in[0];
  for (size_t i = 1; i < kDetectionReportSize; ++i) plain[i] = in[i] ^ scramble;
  // The tail also exposes a mismatched scramble byte: written with 0x5A and read with 0x5B it
  // gives 1, not 0. Both outputs are still untouched on this return.
  if (plain[kOffOpcode] != kDetectionReportOpcode || plain[kOffTail] != 0) return false;
  report->localPortNet = GetRaw16(plain + kOffLocalPort);
  report->detection = static_cast<uint16_t>(plain[kOffDetection] | plain[kOffDetection + 1] << 8);
  report->playerAddressNet = GetRaw32(plain + kOffAddress);
  report->playerPortNet = GetRaw16(plain + kOffPlayerPort);
  std::memcpy(name, plain + kOffName, kReportNameSize);
  name[kReportNameSize] = '\0';
  // The report borrows the caller's buffer, so its name is valid only as long as that buffer.
  report->name = name;
  return true;
}

DetectionReporter::DetectionReporter(MasterIo& io, std::string host, uint16_t port,
                                     uint8_t scramble)
    : io_(io), host_(std::move(host)), port_(port), scramble_(scramble) {}

DetectionReporter::~DetectionReporter() { Shutdown(); }

// Can be called repeatedly. The resolved address survives, so the next Run can connect without
// another lookup.
void DetectionReporter::Shutdown() {
  if (socket_ != kNoSocket) io_.CloseSocket(socket_);
  socket_ = kNoSocket;
  state_ = State::Connect;
}

MasterResult DetectionReporter::End(MasterResult result) {
  Shutdown();
  return result;
}

MasterResult DetectionReporter::Run(uint32_t now, DetectionReportSource& source) {
  if (state_ == State::Connect) {
    // Unsigned subtraction keeps the age right when the tick count wraps: resolved at 4294967000
    // and now 500 gives 796 ms.
    if (!haveAddress_ || static_cast<uint32_t>(now - resolvedAt_) >= kAddressCacheMs) {
      uint32_t address = 0;
      if (!io_.ResolveIpv4(host_.c_str(), &address)) {
        // An expired address is not used as a fallback; the next Run has to resolve again.
        haveAddress_ = false;
        return End(MasterResult::Failed);
      }
      haveAddress_ = true;
      addressNet_ = address;
      resolvedAt_ = now;
    }
    SocketId socket = kNoSocket;
    if (!io_.OpenTcpSocket(&socket)) return End(MasterResult::Failed);
    // Stored before the next calls so that End closes the socket if one of them fails.
    socket_ = socket;
    if (!io_.SetNonBlocking(socket_) ||
        io_.StartConnect(socket_, addressNet_, port_) == ConnectStart::Failed) {
      return End(MasterResult::Failed);
    }
    // Control goes straight on to the poll, so a connection that stands at once can send its
    // reports in this same call.
    state_ = State::AwaitConnection;
  }

  switch (io_.PollConnected(socket_)) {
    case ConnectPoll::NotReady: return MasterResult::Pending;
    case ConnectPoll::Error:
    case ConnectPoll::Refused: return End(MasterResult::Failed);
    case ConnectPoll::Connected: break;
  }
  // Every slot with a report waiting, used or not: a player kicked right after a detection
  // is still reported.
  const size_t slots = source.SlotCount();
  for (size_t slot = 0; slot < slots; ++slot) {
    DetectionReport report;
    if (!source.PendingReport(slot, &report)) continue;
    uint8_t bytes[kDetectionReportSize];
    BuildDetectionReport(report, scramble_, bytes);
    // A partial send or a would-block answer counts as failure too. No send position is kept, so
    // the slot stays unmarked and its whole record is due again on a new connection.
    if (io_.Send(socket_, bytes, sizeof bytes) != static_cast<long>(sizeof bytes)) {
      return End(MasterResult::Failed);
    }
    // Marked one at a time after each full send, so a later failure does not cause the earlier
    // slots to be sent again.
    source.MarkReported(slot);
  }
  return End(MasterResult::Done);
}

}  // namespace tovrel::master
