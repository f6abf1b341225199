// Where detection reports are kept: an SQLite file (the default, in the data folder) or a
// PostgreSQL database shared by several masters. Both hold the same table:
//
//   detection_reports (
//     id              row number (INTEGER PRIMARY KEY / BIGSERIAL)
//     received_at     BIGINT   Unix time in seconds, UTC, when the master read the report
//     server_address  TEXT     the reporting game server's IPv4 address
//     server_port     INTEGER  its game port
//     detection       INTEGER  detection number
//     detection_name  TEXT     that entry's name in master.cfg's detection list ('' if unknown)
//     player_address  TEXT     dotted IPv4
//     player_port     INTEGER
//     player_name     TEXT     as received, in the log's escaped form )
//   and an index on received_at.
//
// Every value reaches the database as a bound parameter; no SQL is built from input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "connection_secrets.h"
#include "report_record.h"

namespace tovrel::mastersrv {

constexpr const char* kReportsFileName = "reports.db";

struct ReportFilter {
  bool haveSince = false;
  int64_t since = 0;          // Unix seconds; reports at or after it
  std::string player;         // exact escaped name; empty = any
  std::string serverAddress;  // empty = any
  int serverPort = -1;        // -1 = any
};

class ReportStore {
 public:
  virtual ~ReportStore() = default;
  // Opens the database when it is not open; `forWriting` also creates the table where missing
  // (a query never creates anything). Cheap when already connected.
  virtual bool Connect(bool forWriting, std::string* error) = 0;
  // Stores the rows in one transaction: all or none. A failure drops the connection so the
  // next Connect starts afresh.
  virtual bool Write(const std::vector<ReportRecord>& rows, std::string* error) = 0;
  // Rows matching `filter`, oldest first.
  virtual bool Query(const ReportFilter& filter, const std::function<void(const ReportRecord&)>& each,
                     std::string* error) = 0;
  // For the log: the file, or the connection string without its password.
  virtual std::string Describe() const = 0;
};

// Most rows one Write is given.
constexpr size_t kMaxReportBatch = 500;

bool IsPostgresUrl(const std::string& storeName);
// `storeName` empty: SQLite kReportsFileName in `dataFolder`; a postgresql:// or postgres:// URL:
// PostgreSQL (with `password`, when not empty, over any the URL holds); anything else: the path of
// an SQLite file. An SQLite file is created readable by its owner only, and one that others could
// read is made so (with its -wal and -shm files, which take its mode).
std::unique_ptr<ReportStore> MakeReportStore(const std::string& storeName, const std::string& dataFolder,
                                             const std::string& password = "");
std::unique_ptr<ReportStore> MakeSqliteReportStore(const std::string& path);
std::unique_ptr<ReportStore> MakePostgresReportStore(const std::string& url, const std::string& password = "");

// The WHERE clause for `filter` with numbered placeholders ("?1" or "$1"), fixed text only, and
// the values to bind in order (numbers as decimal text).
struct BoundQuery {
  std::string where;
  std::vector<std::string> values;
  std::vector<bool> numeric;
};
BoundQuery BuildReportFilter(const ReportFilter& filter, char placeholder);

// The CREATE statements of the table and its index; `idType` is the row number's column type.
std::string ReportSchema(const char* idType);

constexpr const char* kReportColumns =
    "received_at, server_address, server_port, detection, detection_name, player_address, player_port, "
    "player_name";

}  // namespace tovrel::mastersrv
