// One module's connection as the master sees it: a byte-driven state machine with no sockets, so
// the event loop, the tests and the fuzz target feed it the same way.
//
// What a module may send (everything else closes the connection):
//   version query     kind (0 server, 1 client), 0          -> 4-byte current version of that kind
//   then, once:       1, 0  (a further query, client kind)   -> 4-byte client version
//                     2     (data request)                   -> messages, check entries, detections
//                     0     (update request)                 -> 4-byte size and the signed file of
//                                                               the kind last queried
//   or detection reports: 48-byte blocks starting with 10, scrambled, until the module closes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "master_catalog.h"
#include "peer_limits.h"
#include "report_record.h"
#include "tovrel/master/detection_report.h"

namespace tovrel::mastersrv {

class MasterMetrics;

// A module asks two version questions at most (server module: its own kind, then the client's).
constexpr size_t kMaxVersionQueries = 2;
// A game server reports at most one detection per player slot on one connection.
constexpr size_t kMaxReportsPerConnection = 128;

class MasterSession {
 public:
  // `reports`, when given, receives every detection report besides its log line. `gate`, when
  // given, decides first whether a report is taken at all; a refused one ends the connection.
  // `metrics`, when given, counts what is served.
  MasterSession(std::shared_ptr<const MasterCatalog> catalog, uint8_t scramble, std::string peer,
                ReportSink* reports = nullptr, ReportGate* gate = nullptr, MasterMetrics* metrics = nullptr);

  // Consumes received bytes and queues the answers; appends log lines. Returns false when the
  // connection must end (bad input or nothing more to do); queued output is still worth sending.
  bool Feed(const uint8_t* data, size_t length, std::vector<std::string>* log);
  // The module closed its end; logs a message cut short.
  void PeerClosed(std::vector<std::string>* log);

  // True once everything the module may ask has been answered: close when the output is sent.
  bool Finished() const { return state_ == State::Served || state_ == State::Closed; }
  // A protocol fault or a closed peer: drop the connection without sending more.
  bool Failed() const { return state_ == State::Closed; }
  bool HasOutput() const { return !output_.empty(); }
  // The next unsent bytes (valid until Consumed); length 0 when nothing is queued.
  const uint8_t* OutputData() const;
  size_t OutputSize() const;
  void Consumed(size_t length);

  const std::string& Peer() const { return peer_; }

 private:
  enum class State {
    Start,          // first byte: a query kind or the report opcode
    QueryZero,      // the 0 after a query kind
    Request,        // what follows a version answer
    Report,         // collecting a 48-byte report
    Served,         // answered; the module has nothing more to ask
    Closed,         // protocol fault
  };
  struct Chunk {
    SharedBytes bytes;
    size_t offset;
  };

  bool Step(uint8_t byte, std::vector<std::string>* log);
  bool Fault(const std::string& what, std::vector<std::string>* log);
  void Queue(SharedBytes bytes);
  void AnswerVersion(std::vector<std::string>* log);
  void HandleReport(std::vector<std::string>* log);

  std::shared_ptr<const MasterCatalog> catalog_;
  uint8_t scramble_;
  std::string peer_;
  ReportSink* sink_;
  ReportGate* gate_;
  MasterMetrics* metrics_;
  State state_ = State::Start;
  uint8_t queryKind_ = 0;
  size_t queries_ = 0;
  uint8_t report_[master::kDetectionReportSize] = {};
  size_t reportHave_ = 0;
  size_t reports_ = 0;
  std::deque<Chunk> output_;
};

// "report server=A:P local_port=N detection=N player=A:P name=TEXT"; name bytes outside printable
// ASCII, space and backslash as \xNN, so one report is always one line.
std::string FormatReportLine(const std::string& peer, const master::DetectionReport& report, const char* name);

// Bytes outside printable ASCII, the space and backslash as \xNN.
std::string EscapeText(const char* bytes, size_t length);

// The stored row of a report from `peer` ("address:port"); the time is left to the store.
ReportRecord MakeReportRecord(const std::string& peer, const master::DetectionReport& report, const char* name,
                              const MasterCatalog& catalog);

}  // namespace tovrel::mastersrv
