// One stored detection report, and where the event loop hands reports for storing.
#pragma once

#include <cstdint>
#include <string>

namespace tovrel::mastersrv {

// A row of the detection_reports table. Names are kept in the log's escaped form (printable
// ASCII as it is, every other byte, the space and '\' as \xNN): the bytes as received, losslessly,
// in plain ASCII that every database and terminal takes.
struct ReportRecord {
  int64_t receivedAt = 0;       // Unix time in seconds (UTC) when the master read the report
  std::string serverAddress;    // the reporting game server's IPv4 address (its connection)
  uint16_t serverPort = 0;      // the server's game port (the report's local port)
  uint16_t detection = 0;       // detection number
  std::string detectionName;    // that detection's name in the data folder's list; empty when unknown
  std::string playerAddress;    // dotted IPv4
  uint16_t playerPort = 0;
  std::string playerName;
};

// Takes reports from the event loop. Must not block.
class ReportSink {
 public:
  virtual ~ReportSink() = default;
  virtual void Submit(ReportRecord record) = 0;
};

}  // namespace tovrel::mastersrv
