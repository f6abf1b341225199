/*
 * Chooses the store from its name and builds SQL text whose database-specific parts, the id type
 * and the placeholder sign, are passed in by the caller.
 */
#include "report_store.h"

namespace tovrel::mastersrv {

bool IsPostgresUrl(const std::string& storeName) {
  // Searching backwards from position 0 can match only at the start, so this is a case-sensitive
  // prefix test.
  return storeName.rfind("postgresql://", 0) == 0 || storeName.rfind("postgres://", 0) == 0;
}

std::unique_ptr<ReportStore> MakeReportStore(const std::string& storeName, const std::string& dataFolder,
                                             const std::string& password) {
  if (storeName.empty()) return MakeSqliteReportStore(dataFolder + "/" + kReportsFileName);
  if (IsPostgresUrl(storeName)) return MakePostgresReportStore(storeName, password);
  return MakeSqliteReportStore(storeName);
}

std::string ReportSchema(const char* idType) {
  return std::string("CREATE TABLE IF NOT EXISTS detection_reports (id ") + idType +
         " PRIMARY KEY, received_at BIGINT NOT NULL, server_address TEXT NOT NULL, server_port INTEGER NOT NULL,"
         " detection INTEGER NOT NULL, detection_name TEXT NOT NULL, player_address TEXT NOT NULL,"
         " player_port INTEGER NOT NULL, player_name TEXT NOT NULL);"
         "CREATE INDEX IF NOT EXISTS detection_reports_received_at ON detection_reports (received_at);";
}

BoundQuery BuildReportFilter(const ReportFilter& filter, char placeholder) {
  BoundQuery q;
  auto add = [&q, placeholder](const char* column, std::string value, bool numeric) {
    // The value is pushed before its placeholder is numbered, so numbers start at 1 and follow
    // binding order. With '$', since 1700000000 and port 7777 give " WHERE received_at >= $1 AND
    // server_port = $2".
    q.where += q.where.empty() ? " WHERE " : " AND ";
    q.values.push_back(std::move(value));
    q.numeric.push_back(numeric);
    q.where += std::string(column) + placeholder + std::to_string(q.values.size());
  };
  if (filter.haveSince) add("received_at >= ", std::to_string(filter.since), true);
  if (!filter.player.empty()) add("player_name = ", filter.player, false);
  if (!filter.serverAddress.empty()) add("server_address = ", filter.serverAddress, false);
  // Port 0 is a real filter value; only a negative port means any.
  if (filter.serverPort >= 0) add("server_port = ", std::to_string(filter.serverPort), true);
  return q;
}

}  // namespace tovrel::mastersrv
