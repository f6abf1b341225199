// Detection reports in an SQLite file: WAL mode, so the master's writer and a `reports` query
// never block each other; synchronous=NORMAL, so a commit costs no fsync (a power cut may lose the
// last moments' rows, never the file).
#include <sqlite3.h>
#include <sys/stat.h>

#include "report_store.h"

namespace tovrel::mastersrv {

namespace {

// Keeps detection reports in one SQLite file over a connection opened on first use and then kept.
// Write and Query both go through Connect, share db_, and report trouble as false plus an error
// text. A row that cannot be stored, or a commit that fails, closes the connection, so the next
// call opens a fresh one.
class SqliteReportStore : public ReportStore {
 public:
  explicit SqliteReportStore(std::string path) : path_(std::move(path)) {}
  ~SqliteReportStore() override { Close(); }

  bool Connect(bool forWriting, std::string* error) override {
    // The first successful open settles the mode: insert_ is prepared only if that call was for
    // writing.
    if (db_ != nullptr) return true;
    // Without SQLITE_OPEN_CREATE a query on a missing file fails instead of creating a database.
    // NOMUTEX leaves out SQLite's lock on the connection, so two threads must not use one store at
    // once.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (forWriting ? SQLITE_OPEN_CREATE : 0);
    bool ok = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) == SQLITE_OK ||
              Fail(forWriting ? "cannot open " : "no report database at ", error);
    // Set before the first statement, so that even the WAL switch waits up to 5000 ms for another
    // process's lock.
    if (ok) sqlite3_busy_timeout(db_, 5000);
    if (ok && forWriting) KeepPrivate();
    if (ok && forWriting) {
      const std::string insert = std::string("INSERT INTO detection_reports (") + kReportColumns +
                                 ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
      // The order matters: preparing the insert looks up the table and its columns, so the schema
      // must be in place first.
      ok = Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", error) &&
           Exec(ReportSchema("INTEGER").c_str(), error) &&
           (sqlite3_prepare_v2(db_, insert.c_str(), -1, &insert_, nullptr) == SQLITE_OK ||
            Fail("cannot prepare the insert in ", error));
    }
    // A failed open usually still leaves a handle, which must be released; a db_ left set would
    // also make the next Connect report success.
    if (!ok) Close();
    return ok;
  }

  bool Write(const std::vector<ReportRecord>& rows, std::string* error) override {
    if (!Connect(true, error)) return false;
    // Takes the write lock at once, so waiting happens here and not midway. All rows share the
    // transaction: either all are stored or none.
    if (!Exec("BEGIN IMMEDIATE", error)) return false;
    for (const ReportRecord& r : rows) {
      sqlite3_reset(insert_);
      sqlite3_bind_int64(insert_, 1, r.receivedAt);
      // SQLITE_STATIC makes no copy, so the strings in `rows` must stay unchanged until the step
      // below has run.
      sqlite3_bind_text(insert_, 2, r.serverAddress.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(insert_, 3, r.serverPort);
      sqlite3_bind_int(insert_, 4, r.detection);
      sqlite3_bind_text(insert_, 5, r.detectionName.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert_, 6, r.playerAddress.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(insert_, 7, r.playerPort);
      sqlite3_bind_text(insert_, 8, r.playerName.c_str(), -1, SQLITE_STATIC);
      if (sqlite3_step(insert_) != SQLITE_DONE) {
        std::string ignored;
        // The message is taken first, because the reset and the rollback may replace the
        // connection's last error.
        Fail("cannot store a report in ", error);
        sqlite3_reset(insert_);
        Exec("ROLLBACK", &ignored);
        Close();
        return false;
      }
    }
    sqlite3_reset(insert_);
    if (!Exec("COMMIT", error)) {
      std::string ignored;
      Exec("ROLLBACK", &ignored);
      Close();
      return false;
    }
    return true;
  }

  bool Query(const ReportFilter& filter, const std::function<void(const ReportRecord&)>& each,
             std::string* error) override {
    if (!Connect(false, error)) return false;
    const BoundQuery bound = BuildReportFilter(filter, '?');
    const std::string sql =
        std::string("SELECT ") + kReportColumns + " FROM detection_reports" + bound.where + " ORDER BY received_at, id";
    sqlite3_stmt* select = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &select, nullptr) != SQLITE_OK) {
      return Fail("cannot query ", error);
    }
    // SQLite counts parameters from 1, so values[0] goes to index 1. `bound` outlives the stepping
    // loop, which the uncopied texts need.
    for (size_t i = 0; i < bound.values.size(); ++i) {
      const int index = static_cast<int>(i + 1);
      if (bound.numeric[i]) sqlite3_bind_int64(select, index, std::stoll(bound.values[i]));
      else sqlite3_bind_text(select, index, bound.values[i].c_str(), -1, SQLITE_STATIC);
    }
    int step;
    while ((step = sqlite3_step(select)) == SQLITE_ROW) {
      ReportRecord r;
      r.receivedAt = sqlite3_column_int64(select, 0);
      r.serverAddress = Text(select, 1);
      r.serverPort = static_cast<uint16_t>(sqlite3_column_int(select, 2));
      r.detection = static_cast<uint16_t>(sqlite3_column_int(select, 3));
      r.detectionName = Text(select, 4);
      r.playerAddress = Text(select, 5);
      r.playerPort = static_cast<uint16_t>(sqlite3_column_int(select, 6));
      r.playerName = Text(select, 7);
      // Runs while the select is still open, and `r` ends with this turn of the loop, so the
      // callback must copy what it keeps.
      each(r);
    }
    // The loop also ends on an error; rows already passed to `each` are not taken back, so the
    // caller must check the result.
    const bool ok = step == SQLITE_DONE;
    if (!ok) Fail("cannot query ", error);
    sqlite3_finalize(select);
    return ok;
  }

  std::string Describe() const override { return "SQLite " + path_; }

 private:
  // Player addresses and names are for the operator only. A new file takes the owner-only mode of
  // the master's umask; one made by an older master may be readable by others, and SQLite gives
  // the -wal and -shm files the mode of the database, so it is narrowed here, before they exist.
  void KeepPrivate() const {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      const std::string file = path_ + suffix;
      struct stat st {};
      // Mode 0644 has bits within 077 and becomes 0644 & 0700 = 0600. A file that does not exist
      // fails stat and is passed over.
      if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
        ::chmod(file.c_str(), st.st_mode & 0700);
      }
    }
  }

  static std::string Text(sqlite3_stmt* s, int column) {
    const unsigned char* text = sqlite3_column_text(s, column);
    return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
  }

  bool Exec(const char* sql, std::string* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    *error = path_ + ": " + (message != nullptr ? message : "SQLite error");
    sqlite3_free(message);
    return false;
  }

  bool Fail(const char* what, std::string* error) {
    *error = what + path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory");
    return false;
  }

  void Close() {
    // Statements go first: sqlite3_close refuses with SQLITE_BUSY while one is left and keeps the
    // connection open.
    if (insert_ != nullptr) sqlite3_finalize(insert_);
    insert_ = nullptr;
    if (db_ != nullptr) sqlite3_close(db_);
    db_ = nullptr;
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
};

}  // namespace

std::unique_ptr<ReportStore> MakeSqliteReportStore(const std::string& path) {
  return std::make_unique<SqliteReportStore>(path);
}

}  // namespace tovrel::mastersrv
