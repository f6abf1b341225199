// Detection reports stored by the real tovrel-master program, sent through the real protocol, read
// back with `tovrel-master reports`: SQLite in the data folder, and a PostgreSQL server started
// here that goes down and comes back under a stream of reports. Plus the operator-input tables.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "master_fixture.h"
#include "master_program.h"
#include "postgres_server.h"
#include "report_store.h"
#include "reports_command.h"
#include "tovrel/master/detection_report.h"

namespace tovrel::mastersrv {
namespace {

using testing::MasterProgram;
using testing::Names;
using testing::SendReports;
using testing::TempFolder;
using testing::kScramble;

constexpr const char* kCatalog =
    "server_version=69\nclient_version=130\ndetection=07000500000000000400000061696d21\n";  // 7: "aim!"

struct CommandOutput {
  int status = -1;
  std::string out;
  std::string err;
};

CommandOutput Reports(std::vector<std::string> args, int64_t now = std::time(nullptr)) {
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0, errSize = 0;
  FILE* out = open_memstream(&outText, &outSize);
  FILE* err = open_memstream(&errText, &errSize);
  CommandOutput result;
  result.status = RunReportsCommand(args, now, out, err);
  std::fclose(out);
  std::fclose(err);
  result.out.assign(outText, outSize);
  result.err.assign(errText, errSize);
  std::free(outText);
  std::free(errText);
  return result;
}

size_t Stored(ReportStore& store) {
  size_t n = 0;
  std::string error;
  if (!store.Query(ReportFilter{}, [&n](const ReportRecord&) { ++n; }, &error)) return 0;
  return n;
}

// Waits until the store holds `count` rows (at most `seconds`).
bool StoredReaches(ReportStore& store, size_t count, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (Stored(store) >= count) return Stored(store) == count;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(ReportOptions, DurationsAndSinceTimes) {
  const int64_t now = 1800000000;  // 2027-01-15 08:00:00 UTC
  struct Case {
    const char* text;
    bool ok;
    int64_t since;
  };
  const Case cases[] = {
      {"7d", true, now - 7 * 86400},
      {"12h", true, now - 12 * 3600},
      {"30m", true, now - 1800},
      {"90s", true, now - 90},
      {"2w", true, now - 14 * 86400},
      {"0d", true, now},
      {"2026-12-14", true, 1797206400},
      {"2026-12-14 03:20", true, 1797206400 + 3 * 3600 + 20 * 60},
      {"2026-12-14T03:20:11Z", true, 1797206400 + 3 * 3600 + 20 * 60 + 11},
      {"2024-02-29", true, 1709164800},
      {"2026-02-29", false, 0},           // no such day
      {"2026-12-14 24:00", false, 0},
      {"2026-12-14 3:20", false, 0},
      {"2026-12-14T03:20:11+01", false, 0},
      {"+026-12-14", false, 0},
      {"7", false, 0},
      {"d", false, 0},
      {"7y", false, 0},
      {"-7d", false, 0},
      {"99999999w", false, 0},            // beyond a hundred years
      {"", false, 0},
      {"7d; DROP TABLE detection_reports", false, 0},
  };
  for (const Case& c : cases) {
    int64_t since = -1;
    EXPECT_EQ(ParseSince(c.text, now, &since), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(since, c.since) << c.text;
    }
  }
  EXPECT_EQ(FormatUtc(1797206400 + 3 * 3600 + 20 * 60 + 11), "2026-12-14 03:20:11");
}

TEST(ReportOptions, ConnectionStringsNeverShowThePassword) {
  const std::pair<const char*, const char*> cases[] = {
      {"postgresql://master:s3cret@db.example.org:5432/tovrel", "postgresql://master:***@db.example.org:5432/tovrel"},
      {"postgres://master@db/tovrel", "postgres://master@db/tovrel"},
      {"postgresql://db.example.org/tovrel", "postgresql://db.example.org/tovrel"},
      {"postgresql://master:pa/ss@w?rd@db/tovrel", "postgresql://master:***@db/tovrel"},
      {"postgresql://db/tovrel?user=master&password=s3cret&sslmode=require",
       "postgresql://db/tovrel?user=master&password=***&sslmode=require"},
      {"postgresql://m:one@db/t?password=two", "postgresql://m:***@db/t?password=***"},
      {"postgresql://db/t?sslpassword=keypass&sslkey=/k.pem", "postgresql://db/t?sslpassword=***&sslkey=/k.pem"},
      {"postgresql://db/t?%70assword=s3cret", "postgresql://db/t?%70assword=***"},
      {"postgresql://db/t?pass%77ord=s3cret&ssl%50assword=k", "postgresql://db/t?pass%77ord=***&ssl%50assword=***"},
      {"postgresql://db/t?PassWord=s3cret", "postgresql://db/t?PassWord=***"},
      {"postgresql://m:p%40ss@db/t", "postgresql://m:***@db/t"},
      {"postgresql://m:a@b@db1,db2:5433/t?application_name=x", "postgresql://m:***@db1,db2:5433/t?application_name=x"},
      {"postgres://db/t?user=m&password=", "postgres://db/t?user=m&password=***"},
      {"postgresql://db/t?passfile=/home/m/.pgpass", "postgresql://db/t?passfile=/home/m/.pgpass"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(RedactConnectionString(url), shown) << url;
}

TEST(ReportOptions, CsvCellsThatASpreadsheetWouldRunAreText) {
  const std::pair<const char*, const char*> cases[] = {
      {"Dave", "Dave"},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+cmd|'/c calc'!A0", "\"'+cmd|'/c calc'!A0\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {"a=b", "a=b"},              // only the first character counts
      {"O'Brien,x", "\"O'Brien,x\""},
      {"", ""},
  };
  for (const auto& [text, cell] : cases) EXPECT_EQ(CsvField(text), cell) << text;
}

TEST(ReportOptions, UsageFaultsAreRefused) {
  TempFolder data;
  EXPECT_EQ(Reports({"--data", data.Path(), "--format", "xml"}).status, 2);
  EXPECT_EQ(Reports({"--data", data.Path(), "--since", "yesterday"}).status, 2);
  EXPECT_EQ(Reports({"--data", data.Path(), "--server", "host.example:1"}).status, 2);
  EXPECT_EQ(Reports({"--data", data.Path(), "--server", "10.0.0.1:70000"}).status, 2);
  EXPECT_EQ(Reports({"--data", data.Path(), "--ban-for", "7d"}).status, 2);  // only with --ipbans
  EXPECT_EQ(Reports({"--data", data.Path(), "--min-servers", "1"}).status, 2);
  EXPECT_EQ(Reports({"--data", data.Path(), "--ipbans", "--min-servers", "0"}).status, 2);
  EXPECT_EQ(Reports({"--data", data.Path(), "--report-from", "10.0.0.1/8"}).status, 2);
  EXPECT_EQ(Reports({"--data", data.Path(), "--reports-password-file", data.Path() + "/none"}).status, 2);
  const CommandOutput missing = Reports({"--data", data.Path()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("no report database at " + data.Path() + "/reports.db"), std::string::npos);
}

TEST(ReportStoreSqlite, ReportsSentToTheMasterCanBeQueried) {
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  {
    MasterProgram master(data, {});
    ASSERT_NE(master.Port(), 0) << master.Log();
    SendReports(master.Port(), {"Dave", "Eve Smith", "O'Brien,\"x\""});
    SendReports(master.Port(), {"Mallory"}, 9);
    EXPECT_TRUE(master.LogHas("name=Eve\\x20Smith"));  // still logged
    auto store = MakeReportStore("", data.Path());
    ASSERT_TRUE(StoredReaches(*store, 4, 10));
    // A burst right before the stop is stored before the master exits.
    for (int i = 0; i < 4; ++i) SendReports(master.Port(), Names("burst", i * 100, 100));
    EXPECT_EQ(master.Stop(), 0);
    EXPECT_EQ(Stored(*store), 404u);
  }

  const CommandOutput table = Reports({"--data", data.Path(), "--server", "127.0.0.1:27015", "--player", "Dave"});
  ASSERT_EQ(table.status, 0) << table.err;
  EXPECT_NE(table.out.find("127.0.0.1:27015  7 aim!     198.51.100.0:2304  Dave"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("(1 reports)"), std::string::npos);

  const CommandOutput csv = Reports({"--data", data.Path(), "--since", "1h", "--format", "csv", "--player",
                                     "O'Brien,\"x\""});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find(",127.0.0.1,27015,7,aim!,198.51.100.2,2304,\"O'Brien,\"\"x\"\"\"\n"), std::string::npos)
      << csv.out;

  const CommandOutput json = Reports({"--data", data.Path(), "--format", "json", "--player", "Mallory"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"server_port\":27015,\"detection\":9,\"detection_name\":\"\",\"player_address\":"
                          "\"198.51.100.0\",\"player_port\":2304,\"player_name\":\"Mallory\"}"),
            std::string::npos)
      << json.out;
  const CommandOutput spaced = Reports({"--data", data.Path(), "--format", "json", "--player", "Eve\\x20Smith"});
  EXPECT_NE(spaced.out.find("\"player_name\":\"Eve\\\\x20Smith\""), std::string::npos) << spaced.out;

  // Nobody reported in the future; everybody in the last hour, each address once.
  const int64_t now = std::time(nullptr);
  EXPECT_EQ(Reports({"--data", data.Path(), "--since", FormatUtc(now + 3600).substr(0, 10) + " 23:59"}).out,
            "time (UTC)  server  detection  player  name\n(0 reports)\n");
  // One game server reported them all: no bans unless the operator trusts a single reporter.
  const CommandOutput single = Reports({"--data", data.Path(), "--ipbans", "--since", "1h"}, now);
  ASSERT_EQ(single.status, 0) << single.err;
  EXPECT_EQ(single.out, "# 0 players reported since " + FormatUtc(now - 3600) +
                            " UTC by 1 reporting addresses (tovrel-master reports --ipbans)\n"
                            "# 100 more reported by fewer than 2 reporting addresses are not listed (--min-servers)\n");
  const CommandOutput bans = Reports({"--data", data.Path(), "--ipbans", "--since", "1h", "--min-servers", "1"}, now);
  ASSERT_EQ(bans.status, 0) << bans.err;
  EXPECT_EQ(bans.out.rfind("# 100 players reported since ", 0), 0u) << bans.out;
  EXPECT_NE(bans.out.find("\n198.51.100.0 " + std::to_string(now + 30 * 86400) + "\n"), std::string::npos);
  EXPECT_NE(bans.out.find("\n198.51.100.99 "), std::string::npos);
  const CommandOutput permanent =
      Reports({"--data", data.Path(), "--ipbans", "--ban-for", "permanent", "--min-servers", "1"}, now);
  EXPECT_NE(permanent.out.find("\n198.51.100.2 -1\n"), std::string::npos) << permanent.out;
}

// Reports are not signed: anybody can send one. With --report-from only the operators' own
// game servers are heard; the rest are neither logged as reports nor stored.
TEST(ReportStoreSqlite, ForgedReportsFromAnUnlistedAddressAreNotStored) {
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  MasterProgram master(data, {"--report-from", "127.0.0.2,10.20.0.0/16"});
  ASSERT_NE(master.Port(), 0) << master.Log();
  SendReports(master.Port(), Names("forged", 0, 3), 7, "127.0.0.1");
  SendReports(master.Port(), Names("forged", 3, 3), 7, "127.0.0.3");
  SendReports(master.Port(), Names("cheater", 0, 2), 7, "127.0.0.2");
  auto store = MakeReportStore("", data.Path());
  ASSERT_TRUE(StoredReaches(*store, 2, 10));
  EXPECT_EQ(master.Stop(), 0);
  EXPECT_EQ(Stored(*store), 2u);
  const std::string log = master.Log();
  EXPECT_NE(log.find("detection reports are taken only from 127.0.0.2,10.20.0.0/16"), std::string::npos);
  EXPECT_NE(log.find(": report refused: 127.0.0.1 is not in --report-from 127.0.0.2,10.20.0.0/16; closing"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("name=forged"), std::string::npos) << log;
  EXPECT_NE(log.find("report server=127.0.0.2:"), std::string::npos) << log;
  // The operators' own server is trusted alone.
  const CommandOutput bans = Reports({"--data", data.Path(), "--ipbans", "--report-from", "127.0.0.2"});
  EXPECT_NE(bans.out.find("# 2 players reported so far by 1 reporting addresses"), std::string::npos) << bans.out;
}

// Without --report-from a ban needs two reporting addresses: one forger bans nobody.
TEST(ReportStoreSqlite, BanListsRestOnTwoReportingAddresses) {
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  {
    MasterProgram master(data, {});
    ASSERT_NE(master.Port(), 0) << master.Log();
    SendReports(master.Port(), Names("p", 0, 3), 7, "127.0.0.5");  // players .0, .1, .2
    SendReports(master.Port(), Names("p", 0, 1), 7, "127.0.0.6");  // player .0 again
    SendReports(master.Port(), Names("p", 0, 1), 7, "127.0.0.6");
    auto store = MakeReportStore("", data.Path());
    ASSERT_TRUE(StoredReaches(*store, 5, 10));
  }
  const int64_t now = std::time(nullptr);
  const std::string expiry = std::to_string(now + 30 * 86400);
  EXPECT_EQ(Reports({"--data", data.Path(), "--ipbans"}, now).out,
            "# 1 players reported so far by 2 reporting addresses (tovrel-master reports --ipbans)\n"
            "# 2 more reported by fewer than 2 reporting addresses are not listed (--min-servers)\n"
            "198.51.100.0 " + expiry + "\n");
  EXPECT_EQ(Reports({"--data", data.Path(), "--ipbans", "--min-servers", "1"}, now).out,
            "# 3 players reported so far by 2 reporting addresses (tovrel-master reports --ipbans)\n"
            "198.51.100.0 " + expiry + "\n198.51.100.1 " + expiry + "\n198.51.100.2 " + expiry + "\n");
  EXPECT_EQ(Reports({"--data", data.Path(), "--ipbans", "--min-servers", "3"}, now).out.find("\n198."),
            std::string::npos);
}

// One address cannot fill the store: beyond its bucket its reports are refused, with one line.
TEST(ReportStoreSqlite, ReportsPerAddressAreRateLimited) {
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  MasterProgram master(data, {"--report-rate", "1"});
  ASSERT_NE(master.Port(), 0) << master.Log();
  for (int i = 0; i < 5; ++i) SendReports(master.Port(), Names("flood", i * 128, 128));
  SendReports(master.Port(), Names("other", 0, 1), 7, "127.0.0.9");  // another address is not held up
  auto store = MakeReportStore("", data.Path());
  ASSERT_TRUE(StoredReaches(*store, 513, 10));
  EXPECT_EQ(master.Stop(), 0);
  EXPECT_EQ(Stored(*store), 513u);  // the bucket holds 512
  const std::string log = master.Log();
  EXPECT_NE(log.find(": report refused: 127.0.0.1 is over --report-rate 1 a minute; closing"), std::string::npos)
      << log;
  size_t lines = 0;
  for (size_t at = log.find("report refused"); at != std::string::npos; at = log.find("report refused", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u);
}

int Mode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

// The log and the store hold players' addresses and names: owner only, whatever the umask the
// master was started with, and a store an older master left readable to others is narrowed.
TEST(ReportStoreSqlite, TheLogAndTheStoreAreReadableByTheirOwnerOnly) {
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  const mode_t before = ::umask(022);
  const std::string db = data.Path() + "/reports.db";
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "fresh folder" : "store left world-readable");
    MasterProgram master(data, {});
    ASSERT_NE(master.Port(), 0) << master.Log();
    SendReports(master.Port(), {"Dave"});
    auto store = MakeReportStore("", data.Path());
    ASSERT_TRUE(StoredReaches(*store, run + 1u, 10));
    for (const std::string& file : {data.Path() + "/master.log", db, db + "-wal", db + "-shm"}) {
      EXPECT_EQ(Mode(file), 0600) << file;
    }
    master.Stop();
    ::chmod(db.c_str(), 0644);
    ::chmod((data.Path() + "/master.log").c_str(), 0600);
  }
  ::umask(before);
}

// A password in the URL still works, but it is said to be a bad idea, and it leaves neither the
// process list (once started) nor the log.
TEST(ReportStorePostgres, APasswordInTheUrlIsHiddenAndWarnedAbout) {
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  MasterProgram master(data, {"--reports", "postgresql://tovrel:hunter2secret@127.0.0.1:1/t?sslpassword=keysecret"});
  ASSERT_NE(master.Port(), 0) << master.Log();
  std::ifstream in("/proc/" + std::to_string(master.Pid()) + "/cmdline", std::ios::binary);
  const std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(cmdline.find("postgresql://tovrel:*************@127.0.0.1:1/t?sslpassword=*********"),
            std::string::npos)
      << cmdline;
  EXPECT_TRUE(master.LogHas("warning: the --reports URL holds a password"));
  SendReports(master.Port(), {"Dave"});
  EXPECT_TRUE(master.LogHas("report store unavailable"));  // nothing listens on port 1
  master.Stop();
  const std::string log = master.Log();
  EXPECT_EQ(log.find("hunter2secret"), std::string::npos) << log;
  EXPECT_EQ(log.find("keysecret"), std::string::npos) << log;

  MasterProgram missing(data, {"--reports", "postgresql://tovrel@127.0.0.1:1/t", "--reports-password-file",
                               data.Path() + "/no-such-file"});
  EXPECT_EQ(missing.Port(), 0);
  EXPECT_TRUE(missing.LogHas("cannot start: cannot read the password file " + data.Path() + "/no-such-file"));
}

TEST(ReportStoreSqlite, AnUnwritableStoreStopsTheStartWithAClearMessage) {
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  MasterProgram master(data, {"--reports", data.Path() + "/missing/folder/reports.db"});
  EXPECT_EQ(master.Port(), 0);
  EXPECT_TRUE(master.LogHas("cannot start: cannot open " + data.Path() + "/missing/folder/reports.db"));
}

TEST(ReportStorePostgres, ReportsWaitWhileTheDatabaseIsDownUpToTheBound) {
  testing::PostgresServer postgres;
  std::string why;
  if (!postgres.Create(&why)) GTEST_SKIP() << why;
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  const std::string url = postgres.Url("not-to-be-shown");
  MasterProgram master(data, {"--reports", url, "--report-queue", "300"});
  ASSERT_NE(master.Port(), 0) << master.Log();
  auto store = MakePostgresReportStore(url);

  SendReports(master.Port(), Names("up", 0, 100));
  ASSERT_TRUE(StoredReaches(*store, 100, 10));

  ASSERT_TRUE(postgres.Stop());
  SendReports(master.Port(), Names("down", 0, 100));
  ASSERT_TRUE(master.LogHas("report store unavailable: PostgreSQL postgresql://tovrel:***@127.0.0.1:"));
  SendReports(master.Port(), Names("down", 100, 100));
  SendReports(master.Port(), Names("down", 200, 100));
  SendReports(master.Port(), Names("down", 300, 50));  // 350 waiting for 300 places
  EXPECT_TRUE(master.LogHas("report store queue full (300 reports waiting)"));

  ASSERT_TRUE(postgres.Start());
  EXPECT_TRUE(master.LogHas("report store back: PostgreSQL", 15));
  EXPECT_TRUE(master.LogHas("50 reports were not stored (queue full; they are in this log)"));
  ASSERT_TRUE(StoredReaches(*store, 400, 10));
  std::set<std::string> names;
  std::string error;
  ReportFilter filter;
  filter.serverAddress = "127.0.0.1";
  filter.serverPort = 27015;
  ASSERT_TRUE(store->Query(filter, [&names](const ReportRecord& r) { names.insert(r.playerName); }, &error)) << error;
  for (const std::string& name : Names("down", 0, 300)) EXPECT_EQ(names.count(name), 1u) << name;

  // The query command reads the same rows.
  const CommandOutput csv = Reports({"--reports", url, "--format", "csv", "--player", "up7"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_NE(csv.out.find(",127.0.0.1,27015,7,aim!,198.51.100.7,2304,up7\n"), std::string::npos) << csv.out;
  EXPECT_EQ(master.Stop(), 0);
  EXPECT_EQ(master.Log().find("not-to-be-shown"), std::string::npos);
}

// Several masters behind one name share the data folder and one PostgreSQL database: every report
// reaches the table once, whichever master took it, while both take reports at the same time from
// their first moment (each creates the table on its first write, neither trips over the other).
TEST(ReportStorePostgres, TwoMastersOnOneDatabaseStoreEveryReportOnce) {
  testing::PostgresServer postgres;
  std::string why;
  if (!postgres.Create(&why)) GTEST_SKIP() << why;
  const std::string url = postgres.NewDatabase();
  ASSERT_FALSE(url.empty());
  TempFolder data;
  data.Write(kCatalogFileName, kCatalog);
  MasterProgram east(data, {"--reports", url}, "east");
  MasterProgram west(data, {"--reports", url}, "west");
  ASSERT_NE(east.Port(), 0) << east.Log();
  ASSERT_NE(west.Port(), 0) << west.Log();

  // Four game servers on each master, all sending at once.
  auto send = [](uint16_t port, const std::string& prefix, const std::string& network) {
    std::vector<std::thread> servers;
    for (int i = 0; i < 4; ++i) {
      servers.emplace_back([=] { SendReports(port, Names(prefix, i * 100, 100), 7, network + std::to_string(i)); });
    }
    for (std::thread& t : servers) t.join();
  };
  std::thread toEast(send, east.Port(), "east", "127.0.1.");
  std::thread toWest(send, west.Port(), "west", "127.0.2.");
  toEast.join();
  toWest.join();

  auto store = MakePostgresReportStore(url);
  ASSERT_TRUE(StoredReaches(*store, 800, 15));
  std::map<std::string, int> seen;
  std::set<std::string> servers;
  std::string error;
  ASSERT_TRUE(store->Query(ReportFilter{}, [&](const ReportRecord& r) {
    ++seen[r.playerName];
    servers.insert(r.serverAddress);
  }, &error)) << error;
  for (const std::string& name : Names("east", 0, 400)) EXPECT_EQ(seen[name], 1) << name;
  for (const std::string& name : Names("west", 0, 400)) EXPECT_EQ(seen[name], 1) << name;
  EXPECT_EQ(seen.size(), 800u);
  EXPECT_EQ(servers.size(), 8u);
  EXPECT_EQ(east.Stop(), 0);
  EXPECT_EQ(west.Stop(), 0);
  for (const MasterProgram* master : {&east, &west}) {
    const std::string log = master->Log();
    EXPECT_NE(log.find("data loaded: server version 69"), std::string::npos) << log;
    EXPECT_EQ(log.find("report store unavailable"), std::string::npos) << log;
  }
  // Each master's log has the reports it took, and only those.
  EXPECT_EQ(east.Log().find("name=west"), std::string::npos);
  EXPECT_EQ(west.Log().find("name=east"), std::string::npos);
}

}  // namespace
}  // namespace tovrel::mastersrv
