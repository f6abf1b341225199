// The master's side of the exchange, one byte at a time.
#include "master_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "master_metrics.h"

namespace tovrel::mastersrv {

namespace {

constexpr uint8_t kQueryFollows = 1;   // after a version answer: a further version query
constexpr uint8_t kUpdateRequest = 0;
constexpr uint8_t kDataRequest = 2;

std::string Ipv4(uint32_t addressNet) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&addressNet);  // network order: first byte first
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return text;
}

// Assembles the value from its bytes, so the host's own byte order does not matter: the bytes 0x1F
// 0x90 give 0x1F << 8 | 0x90 = 8080.
uint16_t FromNet16(uint16_t net) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&net);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}

}  // namespace

std::string EscapeText(const char* bytes, size_t length) {
  std::string escaped;
  for (size_t i = 0; i < length; ++i) {
    // Without the unsigned type, a byte from 0x80 up could be negative and print as ffffff80
    // instead of 80.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, as \x5c, so an escape in the output cannot be confused with
    // the same characters in the input.
    if (c > 0x20 && c < 0x7F && c != '\\') {
      escaped += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      escaped += hex;
    }
  }
  return escaped;
}

ReportRecord MakeReportRecord(const std::string& peer, const master::DetectionReport& report, const char* name,
                              const MasterCatalog& catalog) {
  ReportRecord record;
  record.serverAddress = peer.substr(0, peer.rfind(':'));
  record.serverPort = FromNet16(report.localPortNet);
  record.detection = report.detection;
  // A number the catalogue does not know still gives a record; only its name stays unset.
  const auto known = catalog.detectionNames.find(report.detection);
  if (known != catalog.detectionNames.end()) {
    record.detectionName = EscapeText(known->second.data(), known->second.size());
  }
  record.playerAddress = Ipv4(report.playerAddressNet);
  record.playerPort = FromNet16(report.playerPortNet);
  record.playerName = EscapeText(name, std::strlen(name));
  return record;
}

std::string FormatReportLine(const std::string& peer, const master::DetectionReport& report, const char* name) {
  const std::string escaped = EscapeText(name, std::strlen(name));
  return "report server=" + peer + " local_port=" + std::to_string(FromNet16(report.localPortNet)) +
         " detection=" + std::to_string(report.detection) + " player=" + Ipv4(report.playerAddressNet) + ":" +
         std::to_string(FromNet16(report.playerPortNet)) + " name=" + escaped;
}

MasterSession::MasterSession(std::shared_ptr<const MasterCatalog> catalog, uint8_t scramble, std::string peer,
                             ReportSink* reports, ReportGate* gate, MasterMetrics* metrics)
    : catalog_(std::move(catalog)),
      scramble_(scramble),
      peer_(std::move(peer)),
      sink_(reports),
      gate_(gate),
      metrics_(metrics) {}

// Stops at the first byte that Step refuses and ignores the rest. Reaching Served does not stop
// the loop, so a surplus byte in the same chunk still gets to Step and is a fault there.
bool MasterSession::Feed(const uint8_t* data, size_t length, std::vector<std::string>* log) {
  for (size_t i = 0; i < length; ++i) {
    if (!Step(data[i], log)) return false;
  }
  return !Finished();
}

bool MasterSession::Step(uint8_t byte, std::vector<std::string>* log) {
  switch (state_) {
    case State::Start:
      if (byte == master::kDetectionReportOpcode) {
        report_[0] = byte;
        reportHave_ = 1;
        state_ = State::Report;
        return true;
      }
      // This bound keeps queryKind_ usable as an index into the catalogue's versions and update
      // answers. The report opcode has to be tested before it, or reports would be refused as an
      // unknown kind.
      if (byte >= kModuleKinds) return Fault("unknown request " + std::to_string(byte), log);
      queryKind_ = byte;
      state_ = State::QueryZero;
      return true;
    case State::QueryZero:
      if (byte != 0) return Fault("malformed version query", log);
      AnswerVersion(log);
      return true;
    case State::Request:
      if (byte == kQueryFollows) {
        // queries_ counts answered queries: it is 1 at the first follow-up, which passes, and 2 at
        // the next, which is refused.
        if (queries_ == kMaxVersionQueries) return Fault("too many version queries", log);
        // A follow-up names no kind and means the client's. The bytes 0, 0, 1, 0, 0 therefore get
        // the server version, the client version and then the client update, because queryKind_
        // keeps the last kind asked.
        queryKind_ = kClientModule;
        state_ = State::QueryZero;
        return true;
      }
      if (byte == kDataRequest) {
        Queue(catalog_->dataAnswer);
        if (metrics_ != nullptr) metrics_->Exchange(ExchangeKind::kData);
        log->push_back(peer_ + ": data sent (" + std::to_string(catalog_->checkCount) + " check entries, " +
                       std::to_string(catalog_->detectionCount) + " detections)");
        state_ = State::Served;
        return true;
      }
      if (byte == kUpdateRequest) {
        const SharedBytes& update = catalog_->updateAnswers[queryKind_];
        if (!update) {
          return Fault(std::string("update requested but no ") + ModuleKindName(queryKind_) +
                           " update file is published",
                       log);
        }
        Queue(update);
        if (metrics_ != nullptr) {
          metrics_->Exchange(queryKind_ == kServerModule ? ExchangeKind::kServerUpdate : ExchangeKind::kClientUpdate);
          metrics_->UpdateSent(catalog_->updateFiles[queryKind_], update->size());
        }
        // The answer begins with its 4-byte size, which is left out of the logged figure: 1004
        // queued bytes are logged as 1000.
        log->push_back(peer_ + ": " + ModuleKindName(queryKind_) + " update sent (" +
                       std::to_string(update->size() - 4) + " bytes)");
        state_ = State::Served;
        return true;
      }
      return Fault("unknown request " + std::to_string(byte), log);
    case State::Report:
      // There is room for this byte: whenever the block fills, HandleReport either empties it or
      // closes the session.
      report_[reportHave_++] = byte;
      if (reportHave_ == sizeof report_) HandleReport(log);
      // HandleReport returns nothing, so the state tells whether it refused the report.
      return state_ != State::Closed;
    case State::Served:
      return Fault("unexpected bytes after the answer", log);
    case State::Closed:
      return false;
  }
  return false;
}

void MasterSession::AnswerVersion(std::vector<std::string>* log) {
  ++queries_;
  const uint32_t version = catalog_->versions[queryKind_];
  auto answer = std::make_shared<Bytes>(4);
  // Lowest byte first, whatever the host: version 0x01020304 goes out as 04 03 02 01.
  for (int i = 0; i < 4; ++i) (*answer)[i] = static_cast<uint8_t>(version >> (8 * i));
  Queue(std::move(answer));
  if (metrics_ != nullptr) {
    metrics_->Exchange(queryKind_ == kServerModule ? ExchangeKind::kServerVersion : ExchangeKind::kClientVersion);
  }
  log->push_back(peer_ + ": " + ModuleKindName(queryKind_) + " version query -> " + std::to_string(version));
  state_ = State::Request;
}

// The order matters: a damaged block ends the session before it reaches the gate, and a report the
// gate refuses is counted as received but neither logged nor passed to the sink.
void MasterSession::HandleReport(std::vector<std::string>* log) {
  master::DetectionReport report;
  char name[master::kReportNameSize + 1];
  if (!master::ParseDetectionReport(report_, scramble_, &report, name)) {
    Fault("damaged detection report (or another scrambling byte)", log);
    return;
  }
  if (metrics_ != nullptr) metrics_->ReportReceived();
  if (gate_ != nullptr && !gate_->Admit(peer_, log)) {
    state_ = State::Closed;  // the gate has said why, as often as the log can take it
    return;
  }
  log->push_back(FormatReportLine(peer_, report, name));
  if (sink_ != nullptr) sink_->Submit(MakeReportRecord(peer_, report, name, *catalog_));
  reportHave_ = 0;
  // Only admitted reports count. At the limit the session is Served, so the event loop closes it,
  // and a further byte in the same chunk is a fault.
  if (++reports_ == kMaxReportsPerConnection) {
    state_ = State::Served;
    return;
  }
  state_ = State::Start;  // the next report or the end of the connection
}

void MasterSession::PeerClosed(std::vector<std::string>* log) {
  // Start and Request lie between messages, so a module may leave there without a log line, for
  // instance after learning the version.
  if (state_ == State::QueryZero || (state_ == State::Report && reportHave_ > 0)) {
    log->push_back(peer_ + ": connection closed inside a message");
  }
  state_ = State::Closed;
}

// Returns false in every case, so Step can hand the result straight back. Output already queued
// stays in the queue, but Failed() now makes the event loop close without sending it.
bool MasterSession::Fault(const std::string& what, std::vector<std::string>* log) {
  log->push_back(peer_ + ": " + what + "; closing");
  if (metrics_ != nullptr) metrics_->ProtocolFault();
  state_ = State::Closed;
  return false;
}

void MasterSession::Queue(SharedBytes bytes) {
  // An empty chunk must not get in: HasOutput() would be true with nothing to send, and Flush
  // would take the resulting zero from send for a broken connection.
  if (bytes && !bytes->empty()) output_.push_back(Chunk{std::move(bytes), 0});
}

const uint8_t* MasterSession::OutputData() const {
  return output_.empty() ? nullptr : output_.front().bytes->data() + output_.front().offset;
}

size_t MasterSession::OutputSize() const {
  return output_.empty() ? 0 : output_.front().bytes->size() - output_.front().offset;
}

// Accepts a length that spans chunks: with 4 and 10 bytes queued, Consumed(6) removes the first
// chunk and leaves the second at offset 2. A chunk is removed as soon as its last byte has gone,
// so the front one has bytes left to send.
void MasterSession::Consumed(size_t length) {
  while (length > 0 && !output_.empty()) {
    Chunk& chunk = output_.front();
    const size_t take = std::min(length, chunk.bytes->size() - chunk.offset);
    chunk.offset += take;
    length -= take;
    if (chunk.offset == chunk.bytes->size()) output_.pop_front();
  }
}

}  // namespace tovrel::mastersrv
