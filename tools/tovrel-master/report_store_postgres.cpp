// Detection reports in PostgreSQL (libpq). A batch is one INSERT with a VALUES row per report,
// so it costs one round trip and is stored whole or not at all. The connection string is handed
// to libpq as it is and only ever shown redacted.
#include <libpq-fe.h>

#include "report_store.h"

namespace tovrel::mastersrv {

namespace {

constexpr int kColumns = 8;
// The advisory lock under which a master creates the table (any fixed number; "tovrel").
constexpr long long kSchemaLockKey = 0x746F7672656CLL;

// One PGresult, cleared on every path.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  PGresult* get() const { return r_; }
  bool Is(ExecStatusType status) const { return PQresultStatus(r_) == status; }

 private:
  PGresult* r_;
};

std::string Trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class PostgresReportStore : public ReportStore {
 public:
  PostgresReportStore(std::string url, std::string password)
      : url_(std::move(url)), password_(std::move(password)) {}
  ~PostgresReportStore() override { Close(); }

  bool Connect(bool forWriting, std::string* error) override {
    if (conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK) return true;
    Close();
    // Earlier keywords are defaults the URL may override; the URL is expanded in place of dbname.
    // A dead server or network is noticed within a minute (keepalives) and a stuck statement is
    // ended by the server, so the writer never hangs for good.
    // A password given apart from the URL comes after it and wins; without one libpq looks in
    // PGPASSWORD and the password file (PGPASSFILE, ~/.pgpass).
    const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "options", "dbname", password_.empty() ? nullptr : "password", nullptr};
    const char* values[] = {"5", "tovrel-master", "20", "10", "3", "-c statement_timeout=30000", url_.c_str(),
                            password_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) return Fail("cannot connect", error);
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);  // "already exists, skipping"
    if (forWriting) {
      // Masters that share the database and start together would otherwise race to create the
      // table, and all but one fail on the catalog's unique index: they take turns under an
      // advisory lock held until the commit.
      const std::string create = "BEGIN; SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLockKey) + "); " +
                                 ReportSchema("BIGSERIAL") + " COMMIT;";
      Result schema(PQexec(conn_, create.c_str()));
      if (!schema.Is(PGRES_COMMAND_OK)) return Fail("cannot create the table", error);
    }
    return true;
  }

  bool Write(const std::vector<ReportRecord>& rows, std::string* error) override {
    if (rows.empty()) return true;
    if (!Connect(true, error)) return false;
    std::string sql = std::string("INSERT INTO detection_reports (") + kReportColumns + ") VALUES ";
    std::vector<std::string> text;
    text.reserve(rows.size() * kColumns);
    for (size_t i = 0; i < rows.size(); ++i) {
      const ReportRecord& r = rows[i];
      sql += i == 0 ? "(" : ",(";
      for (int c = 0; c < kColumns; ++c) {
        sql += (c == 0 ? "$" : ",$") + std::to_string(i * kColumns + c + 1);
      }
      sql += ")";
      text.push_back(std::to_string(r.receivedAt));
      text.push_back(r.serverAddress);
      text.push_back(std::to_string(r.serverPort));
      text.push_back(std::to_string(r.detection));
      text.push_back(r.detectionName);
      text.push_back(r.playerAddress);
      text.push_back(std::to_string(r.playerPort));
      text.push_back(r.playerName);
    }
    std::vector<const char*> params;
    params.reserve(text.size());
    for (const std::string& t : text) params.push_back(t.c_str());
    Result insert(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(),
                               nullptr, nullptr, 0));
    if (!insert.Is(PGRES_COMMAND_OK)) return Fail("cannot store reports", error);
    return true;
  }

  bool Query(const ReportFilter& filter, const std::function<void(const ReportRecord&)>& each,
             std::string* error) override {
    if (!Connect(false, error)) return false;
    const BoundQuery bound = BuildReportFilter(filter, '$');
    const std::string sql =
        std::string("SELECT ") + kReportColumns + " FROM detection_reports" + bound.where + " ORDER BY received_at, id";
    std::vector<const char*> params;
    for (const std::string& v : bound.values) params.push_back(v.c_str());
    Result rows(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                             nullptr, 0));
    if (!rows.Is(PGRES_TUPLES_OK)) return Fail("cannot query", error);
    for (int i = 0; i < PQntuples(rows.get()); ++i) {
      auto text = [&rows, i](int column) { return std::string(PQgetvalue(rows.get(), i, column)); };
      auto number = [&text](int column) { return std::stoll(text(column)); };
      ReportRecord r;
      r.receivedAt = number(0);
      r.serverAddress = text(1);
      r.serverPort = static_cast<uint16_t>(number(2));
      r.detection = static_cast<uint16_t>(number(3));
      r.detectionName = text(4);
      r.playerAddress = text(5);
      r.playerPort = static_cast<uint16_t>(number(6));
      r.playerName = text(7);
      each(r);
    }
    return true;
  }

  std::string Describe() const override { return "PostgreSQL " + RedactConnectionString(url_); }

 private:
  // libpq's messages name hosts, ports and users, never the password.
  bool Fail(const char* what, std::string* error) {
    *error = Describe() + ": " + what + ": " + Trimmed(conn_ != nullptr ? PQerrorMessage(conn_) : "out of memory");
    Close();
    return false;
  }

  void Close() {
    if (conn_ != nullptr) PQfinish(conn_);
    conn_ = nullptr;
  }

  std::string url_;
  std::string password_;
  PGconn* conn_ = nullptr;
};

}  // namespace

std::unique_ptr<ReportStore> MakePostgresReportStore(const std::string& url, const std::string& password) {
  return std::make_unique<PostgresReportStore>(url, password);
}

}  // namespace tovrel::mastersrv
