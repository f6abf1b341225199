// The exchange and the detection reports over real sockets against the scripted fake master.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "signed_update_fixture.h"
#include "support/fake_master_process.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/detection_report.h"
#include "tovrel/master/master_exchange.h"
#include "tovrel/master/master_schedule.h"
#include "tovrel/master/master_settings.h"

namespace tovrel::master {
namespace {

using testing::FakeMasterProcess;
using testing::LocalPath;

// Runs the master exchange, its schedules and the detection reporter over loopback sockets against
// a fake master whose options choose its answers and faults. A test starts the master first,
// because the exchange needs its port, then steps the exchange with the real clock until it ends.
// It checks the result, the printed lines and the files next to a module path in a temporary
// folder. The fixture holds the system io inside a wrapper that supplies this path and offers
// hooks for changing the folder in the middle of an update.
constexpr char kDevKeyHex[] =
    "04dac9e435e3397edece8c2d3b318924511b5581d6470bc3b2fdf2d74bfa230a5b"
    "4ce72e28a2e81457f718715d2ed6ca8751fd7822185390e08dcd853b91c7f0c2";
// This must stay above the two key paths: objects in one file are initialised in order of
// definition, and both paths are built from it.
const std::string kSourceDir = TOVREL_SOURCE_DIR;
const std::string kDevKey = kSourceDir + "/tools/tovrel-fake-master/keys/dev_update_key.pem";
// Signs updates that must be refused, since the io under test is given the public key in
// kDevKeyHex.
const std::string kOtherKey = kSourceDir + "/tests/anticheat-master/keys/other_key.pem";

// The system seam with the module's path moved into the test's folder. `afterDelete` and
// `beforeStore` let a test act as another program in that folder at those moments.
class TestFolderIo : public MasterIo {
 public:
  TestFolderIo(std::unique_ptr<MasterIo> inner, std::string modulePath)
      : inner_(std::move(inner)), modulePath_(std::move(modulePath)) {}
  uint32_t NowMs() override { return inner_->NowMs(); }
  bool ResolveIpv4(const char* h, uint32_t* a) override { return inner_->ResolveIpv4(h, a); }
  bool OpenTcpSocket(SocketId* s) override { return inner_->OpenTcpSocket(s); }
  bool SetNonBlocking(SocketId s) override { return inner_->SetNonBlocking(s); }
  ConnectStart StartConnect(SocketId s, uint32_t a, uint16_t p) override { return inner_->StartConnect(s, a, p); }
  ConnectPoll PollConnected(SocketId s) override { return inner_->PollConnected(s); }
  long Send(SocketId s, const uint8_t* d, size_t n) override { return inner_->Send(s, d, n); }
  long Recv(SocketId s, uint8_t* b, size_t n) override { return inner_->Recv(s, b, n); }
  bool CloseSocket(SocketId s) override { return inner_->CloseSocket(s); }
  // The names ending in ".part" and ".new" are formed from this path, so downloads land in the
  // test's folder and not next to the test program.
  bool ModulePath(std::string* out) override {
    *out = modulePath_;
    return true;
  }
  bool CreateUpdateFile(const std::string& p, FileId* f) override { return inner_->CreateUpdateFile(p, f); }
  bool WriteUpdateFile(FileId f, const uint8_t* d, size_t n) override { return inner_->WriteUpdateFile(f, d, n); }
  bool CloseUpdateFile(FileId f) override { return inner_->CloseUpdateFile(f); }
  // The hook runs once the name is free and before the caller can create its own file there. The
  // result is taken first, so nothing the hook does can alter it.
  bool DeleteUpdateFile(const std::string& p) override {
    const bool deleted = inner_->DeleteUpdateFile(p);
    if (afterDelete) afterDelete(p);
    return deleted;
  }
  bool VerifyUpdate(const uint8_t* d, size_t n, crypto::UpdateIdentity* i) override {
    return inner_->VerifyUpdate(d, n, i);
  }
  // By this point the download is complete and verified; the hook gets its current name just
  // before it is stored under the final one.
  bool StoreUpdateFile(FileId f, const std::string& from, const std::string& to) override {
    if (beforeStore) beforeStore(from);
    return inner_->StoreUpdateFile(f, from, to);
  }
  bool ReadSmallFile(const std::string& p, size_t m, std::string* o) override { return inner_->ReadSmallFile(p, m, o); }

  // Both hooks may be empty and are then skipped. The tests' hooks refer to local variables, so a
  // hook must not be called after those have gone.
  std::function<void(const std::string& path)> afterDelete;
  std::function<void(const std::string& from)> beforeStore;

 private:
  std::unique_ptr<MasterIo> inner_;
  std::string modulePath_;
};

// The exchange and the schedules take a plain function and a context pointer, so the object
// travels as the context. Each text is copied into a string and stays valid after the call.
struct Printed {
  std::vector<std::string> lines;
  static void Print(void* context, const char* text) { static_cast<Printed*>(context)->lines.push_back(text); }
};

// Keeps each reported version in order, so a test can see repeated or missing reports and not just
// the last value.
struct VersionChanges {
  std::vector<uint32_t> seen;
  static void Changed(void* context, uint32_t v) { static_cast<VersionChanges*>(context)->seen.push_back(v); }
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02x", x);
    out += b;
  }
  return out;
}

class FakeMasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fake master receives this path as it is, while the test opens files through LocalPath,
    // as the two may need different forms of the same path.
    dir = NewDir();
    modulePath = LocalPath(dir + "/TovrelServer.dll");
    uint8_t key[crypto::kP256PublicKeySize];
    ASSERT_TRUE(crypto::ParsePublicKeyHex(kDevKeyHex, key));
    auto folderIo = std::make_unique<TestFolderIo>(CreateSystemMasterIo(nullptr, key), modulePath);
    // Taken before the move, while the concrete type is still known. It stays valid because the
    // move hands over the object without relocating it.
    folder = folderIo.get();
    io = std::move(folderIo);
  }

  void TearDown() override {
    // The master is stopped before its folder is removed. Removal errors go to `ignored`, so they
    // neither throw nor fail the test.
    master.Stop();
    for (const std::string& d : dirs) std::filesystem::remove_all(LocalPath(d), ignored);
  }

  std::string NewDir() {
    dirs.push_back(testing::MakeUnixTempDir());
    return dirs.back();
  }

  void StartMaster(std::vector<std::string> args) {
    std::string error;
    ASSERT_TRUE(master.Start(dir, args, &error)) << error;
  }

  // The server's own version is 69, so a master announcing 70 offers it an update. The contexts
  // point to fixture members, which outlive an exchange made inside a test body.
  ExchangeConfig Server(uint16_t port) {
    ExchangeConfig c = ServerExchangeConfig(69, "127.0.0.1", port);
    c.print = &Printed::Print;
    c.printContext = &printed;
    c.onClientVersionChanged = &VersionChanges::Changed;
    c.clientVersionContext = &changes;
    return c;
  }

  // Steps the exchange the way ModuleRun does until it ends (10 s at most).
  MasterResult RunToEnd(MasterExchange& exchange) {
    for (int i = 0; i < 2000; ++i) {
      const MasterResult r = exchange.Run(io->NowMs());
      if (r != MasterResult::Pending) return r;
      testing::SleepMs(5);
    }
    // Pending here means the time ran out, so a test expecting any other result fails instead of
    // hanging.
    return MasterResult::Pending;
  }

  // Steps the server schedule with one player present until it leaves Running.
  ScheduleAction RunSchedule(ServerMasterSchedule& schedule, MasterExchange& exchange) {
    for (int i = 0; i < 2000; ++i) {
      const uint32_t now = io->NowMs();
      // The same time value goes to both calls, so marking and advancing agree on what is due in
      // this round.
      schedule.MarkDue(now);
      const ScheduleAction a = schedule.Advance(now, true, exchange, &Printed::Print, &printed);
      if (a == ScheduleAction::Restart || schedule.State() != MasterSchedule::Running) return a;
      testing::SleepMs(5);
    }
    // Running out of time gives Continue, just as a failed attempt does; callers tell them apart
    // by the schedule's state.
    return ScheduleAction::Continue;
  }

  std::vector<std::string> dirs;
  std::error_code ignored;
  std::string dir;
  std::string modulePath;
  std::unique_ptr<MasterIo> io;
  // Borrowed: `io` owns the object, and this pointer only gives tests access to the hooks.
  TestFolderIo* folder = nullptr;
  FakeMasterProcess master;
  Printed printed;
  VersionChanges changes;
};

TEST_F(FakeMasterTest, DoneWithDataStoredEvenWhenTheAnswersArriveInPieces) {
  std::vector<uint8_t> check(29, 0x42);
  check[0] = 3;
  // A 12-byte header and then the data. The length is the little-endian value at offset 8, here 4,
  // matching the four characters that follow.
  std::vector<uint8_t> detection = {1, 0, 2, 0, 9, 9, 9, 9, 4, 0, 0, 0, 'c', 'h', 'e', 'a'};
  StartMaster({"--client-version", "131", "--server-message", "Server news", "--client-message", "Hello players",
               "--check-entry", Hex(check), "--detection", Hex(detection), "--split", "3", "--max-connections", "1"});
  MasterExchange exchange(*io, Server(master.Port()));
  ASSERT_EQ(RunToEnd(exchange), MasterResult::Done) << ::testing::PrintToString(printed.lines);
  const MasterData& d = exchange.Data();
  EXPECT_EQ(d.requiredClientVersion, 131u);
  EXPECT_STREQ(d.serverMessage, "Server news");
  EXPECT_STREQ(d.clientMessage, "Hello players");
  ASSERT_EQ(d.checkEntryCount, 1u);
  EXPECT_EQ(d.checkEntries[0][0], 3);
  EXPECT_EQ(d.checkEntries[0][28], 0x42);
  ASSERT_EQ(d.detectionCount, 1u);
  EXPECT_EQ(d.detections[0].length, 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.detections[0].data), 4), "chea");
  // A successful exchange without an update prints nothing, so any line here would be an
  // unexpected error.
  EXPECT_TRUE(printed.lines.empty());
}

TEST_F(FakeMasterTest, UpdateWithAValidSignatureIsStoredAndRestarts) {
  const std::vector<uint8_t> module(5000, 0x90);
  ASSERT_TRUE(testing::WriteFileBytes(LocalPath(dir + "/new-module.dll"), module));
  StartMaster({"--server-version", "70", "--update", dir + "/new-module.dll", "--sign-key", kDevKey,
               "--max-connections", "1"});
  MasterExchange exchange(*io, Server(master.Port()));
  ServerMasterSchedule schedule;
  EXPECT_EQ(RunSchedule(schedule, exchange), ScheduleAction::Restart);
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Update successfully completed. Restarting..."});
  const std::vector<uint8_t> stored = testing::ReadFileBytes(modulePath + ".new");
  // The trailer is stored along with the module, so the file is longer than the module that was
  // offered.
  ASSERT_EQ(stored.size(), module.size() + crypto::kUpdateTrailerSize);
  EXPECT_TRUE(std::equal(module.begin(), module.end(), stored.begin()));
}

// Files a man in the middle could replay: signed by another key, an older signed module, the
// server's signed module offered to a client. Each is deleted (nothing stays under ".new" or the
// download's name) and the attempt fails.
TEST_F(FakeMasterTest, UpdatesNotSignedForThisModuleAndVersionAreDeletedAndFail) {
  const std::vector<uint8_t> module(2000, 0xCC);
  ASSERT_TRUE(testing::WriteFileBytes(LocalPath(dir + "/new-module.dll"), module));
  // Each case breaks one condition. The second file, for example, has a valid signature by the
  // right key, but it was signed for version 68 while the master announces 70, so it is refused by
  // version.
  const struct {
    const char* name;
    bool client;
    std::vector<std::string> options;
    const char* rejected;
  } cases[] = {
      {"another key", false, {"--server-version", "70", "--sign-key", kOtherKey}, "no valid signature"},
      {"older signed module", false, {"--server-version", "70", "--sign-key", kDevKey, "--sign-version", "68"},
       "signed for version 68, not 70"},
      {"server module to a client", true, {"--client-version", "131", "--sign-key", kDevKey, "--sign-kind", "server"},
       "signed for the server module"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printed.lines.clear();
    // The table is const, so the options shared by all cases are added to a copy.
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--update", dir + "/new-module.dll", "--max-connections", "1"});
    FakeMasterProcess own;
    std::string error;
    ASSERT_TRUE(own.Start(NewDir(), options, &error)) << error;
    // The client is at 130 and its case announces 131, so it has a reason to download.
    ExchangeConfig client = ClientExchangeConfig(130, "127.0.0.1", own.Port());
    client.print = &Printed::Print;
    client.printContext = &printed;
    MasterExchange exchange(*io, c.client ? client : Server(own.Port()));
    if (c.client) {
      ClientMasterSchedule schedule;
      // Without this request the client's schedule would have no update to carry out.
      schedule.RequestUpdate();
      ScheduleAction action = ScheduleAction::Continue;
      // The rejection and the closing line are printed within one Advance call, so waiting for the
      // first line is enough to have both.
      for (int i = 0; i < 2000 && printed.lines.empty(); ++i) {
        action = schedule.Advance(io->NowMs(), exchange, &Printed::Print, &printed);
        testing::SleepMs(5);
      }
      EXPECT_EQ(action, ScheduleAction::Continue);
      // A failed attempt does not use up the request, so the client can try again later.
      EXPECT_TRUE(schedule.UpdateWanted());
    } else {
      ServerMasterSchedule schedule;
      EXPECT_EQ(RunSchedule(schedule, exchange), ScheduleAction::Continue);
      EXPECT_EQ(schedule.State(), MasterSchedule::Due);
    }
    // The first line comes from the exchange and gives the reason; the second comes from the
    // schedule, which is why tests that run an exchange without one do not expect it.
    EXPECT_EQ(printed.lines, (std::vector<std::string>{std::string("Update file rejected: ") + c.rejected,
                                                       "Update attempt failed"}));
    EXPECT_FALSE(testing::FileExists(modulePath + ".new"));
    EXPECT_FALSE(testing::FileExists(modulePath + ".part"));
  }
}

// Another program with write access to the module's folder plants a hard link named like the
// download to a file it wants destroyed (the module may run with more rights than it has). A link
// left before the download is removed by name; one planted again between that removal and the
// create makes the create fail. The linked file is never written through either way.
TEST_F(FakeMasterTest, PlantedDownloadNameIsNeverWrittenThrough) {
  const std::vector<uint8_t> module(3000, 0x90);
  const std::vector<uint8_t> precious = {'k', 'e', 'e', 'p', ' ', 'm', 'e'};
  ASSERT_TRUE(testing::WriteFileBytes(LocalPath(dir + "/new-module.dll"), module));
  const std::string victim = LocalPath(dir + "/precious.dat");
  const std::string part = modulePath + ".part";
  // Creating a hard link fails if the name already exists, so the result also tells whether the
  // name was free.
  auto plant = [&] {
    std::error_code ec;
    std::filesystem::create_hard_link(victim, part, ec);
    return !ec;
  };
  const struct {
    const char* name;
    bool plantedAgain;  // right after the module removed the leftover
    MasterResult result;
    std::vector<std::string> printed;
  } cases[] = {
      {"leftover link", false, MasterResult::Updated, {}},
      {"link planted again after the removal", true, MasterResult::Failed, {"Failed to create update file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    printed.lines.clear();
    ASSERT_TRUE(testing::WriteFileBytes(victim, precious));
    // The first case leaves an update behind and the second a link. Both must go, or the link
    // could not be planted and the check for ".new" would see an old file. A missing file is no
    // error here.
    std::filesystem::remove(modulePath + ".new", ignored);
    std::filesystem::remove(part, ignored);
    ASSERT_TRUE(plant());
    folder->afterDelete = [&](const std::string& path) {
      // The path is compared because other files may be deleted through the same call, and only
      // the download's name matters.
      if (c.plantedAgain && path == part) plant();
    };
    FakeMasterProcess own;
    std::string error;
    ASSERT_TRUE(own.Start(NewDir(), {"--server-version", "70", "--update", dir + "/new-module.dll", "--sign-key",
                                      kDevKey, "--max-connections", "1"}, &error))
        << error;
    MasterExchange exchange(*io, Server(own.Port()));
    EXPECT_EQ(RunToEnd(exchange), c.result);
    EXPECT_EQ(printed.lines, c.printed);
    // Both names lead to the same content, so a single byte written through the link would show up
    // here.
    EXPECT_EQ(testing::ReadFileBytes(victim), precious);
    EXPECT_EQ(testing::FileExists(modulePath + ".new"), c.result == MasterResult::Updated);
    // The hook refers to this round's `c`, so it is removed before the round ends.
    folder->afterDelete = nullptr;
  }
}

// Another program swaps its own file in under the download's name once the download is complete
// and verified. On Windows nobody can replace the file the module holds open, so the verified
// file gets the ".new" name; on POSIX the swap succeeds, is noticed and nothing is stored. Either
// way the swapped-in bytes never become ".new".
TEST_F(FakeMasterTest, DownloadSwappedBeforeItsRenameNeverBecomesTheUpdate) {
  const std::vector<uint8_t> module(3000, 0x90);
  ASSERT_TRUE(testing::WriteFileBytes(LocalPath(dir + "/new-module.dll"), module));
  const std::vector<uint8_t> planted = {'M', 'Z', 'e', 'v', 'i', 'l'};
  const std::string plantedPath = LocalPath(dir + "/planted.dll");
  ASSERT_TRUE(testing::WriteFileBytes(plantedPath, planted));
  bool swapped = false;
  // Renaming onto an existing name replaces that file where the system permits it. `swapped`
  // records whether it did, so the test knows the hook ran as each platform should allow.
  folder->beforeStore = [&](const std::string& from) {
    std::error_code ec;
    std::filesystem::rename(plantedPath, from, ec);
    swapped = !ec;
  };
  StartMaster({"--server-version", "70", "--update", dir + "/new-module.dll", "--sign-key", kDevKey,
               "--max-connections", "1"});
  MasterExchange exchange(*io, Server(master.Port()));
  const MasterResult result = RunToEnd(exchange);
#ifdef _WIN32
  EXPECT_FALSE(swapped);
  EXPECT_EQ(result, MasterResult::Updated);
  const std::vector<uint8_t> stored = testing::ReadFileBytes(modulePath + ".new");
  ASSERT_EQ(stored.size(), module.size() + crypto::kUpdateTrailerSize);
  EXPECT_TRUE(std::equal(module.begin(), module.end(), stored.begin()));
#else
  EXPECT_TRUE(swapped);
  EXPECT_EQ(result, MasterResult::Failed);
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Failed to store update file"});
  EXPECT_FALSE(testing::FileExists(modulePath + ".new"));
#endif
  // On POSIX this name belonged to the swapped-in file, so its absence shows that the failed
  // attempt removed that one too.
  EXPECT_FALSE(testing::FileExists(modulePath + ".part"));
}

TEST_F(FakeMasterTest, BadCountsEndWithTheirText) {
  // The second entry announces 65 data bytes and carries them: 130 hex digits are 65 bytes. The
  // data is thus as long as its header says, and the length itself is what gets refused.
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"--check-count", "11"}, "Failed to receive from QV Master (5)"},
      {{"--detection", Hex(std::vector<uint8_t>{1, 0, 2, 0, 0, 0, 0, 0, 65, 0, 0, 0}) + std::string(130, 'a')},
       "Received invalid data from QV Master (6)"},
  };
  for (const auto& c : cases) {
    FakeMasterProcess own;
    printed.lines.clear();
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--max-connections", "1"});
    const std::string ownDir = NewDir();
    std::string error;
    ASSERT_TRUE(own.Start(ownDir, args, &error)) << error;
    MasterExchange exchange(*io, Server(own.Port()));
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
    EXPECT_EQ(printed.lines, std::vector<std::string>{c.text});
  }
}

TEST_F(FakeMasterTest, InjectedFaultsEndWithTheirText) {
  // The module is not signed: the transfer is cut off before a signature could matter.
  ASSERT_TRUE(testing::WriteFileBytes(LocalPath(dir + "/new-module.dll"), std::vector<uint8_t>(3000, 1)));
  const struct {
    std::vector<std::string> args;
    const char* text;
  } cases[] = {
      {{"--fault", "close-after-query"}, "Failed to receive from QV Master (2)"},
      {{"--fault", "truncate-data"}, "Failed to receive from QV Master (6)"},
      {{"--fault", "truncate-update", "--server-version", "70", "--update", dir + "/new-module.dll"},
       "Failed to receive from QV Master (8)"},
      {{"--fault", "stall"}, nullptr},  // never answers: the exchange stays pending
  };
  for (const auto& c : cases) {
    FakeMasterProcess own;
    printed.lines.clear();
    std::string error;
    ASSERT_TRUE(own.Start(NewDir(), c.args, &error)) << error;
    MasterExchange exchange(*io, Server(own.Port()));
    if (c.text == nullptr) {
      // 60 rounds of 5 ms watch the exchange for about 0.3 s, enough to see that silence alone
      // does not end it at once.
      for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(exchange.Run(io->NowMs()), MasterResult::Pending);
        testing::SleepMs(5);
      }
      // It waits in step 2, the number that the text for a connection closed after the query also
      // carries.
      EXPECT_EQ(exchange.StepNumber(), 2);
      // Ends the unfinished exchange while its master is still running; giving up this way prints
      // no error.
      exchange.Shutdown();
      EXPECT_TRUE(printed.lines.empty());
      continue;
    }
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed) << c.text;
    EXPECT_EQ(printed.lines, std::vector<std::string>{c.text});
  }
}

TEST_F(FakeMasterTest, UnreachableMasterKeepsTheScheduleDue) {
  uint16_t port = 0;
  {
    FakeMasterProcess gone;  // a port that was just given up
    std::string error;
    ASSERT_TRUE(gone.Start(dir, {}, &error)) << error;
    // Must be read inside the block, as the master and its port are gone when the block ends.
    port = gone.Port();
  }
  // Leaves time for the port to be released, so that the connection is refused and not accepted by
  // a master about to stop.
  testing::SleepMs(300);

  MasterExchange exchange(*io, Server(port));
  ServerMasterSchedule schedule;
  RunSchedule(schedule, exchange);
  EXPECT_EQ(schedule.State(), MasterSchedule::Due);
  // Fatal on purpose: the lines below index the list and need both entries.
  ASSERT_EQ(printed.lines.size(), 2u);
  EXPECT_EQ(printed.lines[0], "Could not connect to QV Master");
  EXPECT_EQ(printed.lines[1], "Update attempt failed");
  EXPECT_FALSE(schedule.Idle());  // players still get no requests
}

TEST_F(FakeMasterTest, ChangedRequiredClientVersionIsReported) {
  StartMaster({"--client-version", "130,130,131", "--max-connections", "3"});
  MasterExchange exchange(*io, Server(master.Port()));
  // One exchange object runs three times, since it has to remember the version from the previous
  // answer. Each run uses one of the three connections and gets the next version in the list.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(RunToEnd(exchange), MasterResult::Done);
  // The first 130 counts as a change because nothing was known before, the second is silent, and
  // 131 is reported.
  EXPECT_EQ(changes.seen, (std::vector<uint32_t>{130, 131}));
}

TEST_F(FakeMasterTest, ClientStopsAtItsOwnVersion) {
  StartMaster({"--client-version", "130", "--max-connections", "1"});
  ExchangeConfig c = ClientExchangeConfig(130, "127.0.0.1", master.Port());
  MasterExchange exchange(*io, c);
  // The required version 130 equals the client's own, so the exchange ends without a download.
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Done);
  EXPECT_FALSE(testing::FileExists(modulePath + ".new"));
}

// Three slots, with reports in slots 0 and 2 and an empty one between them to be skipped. Pending
// values hold the detection number plus one, so 5 is sent as 4 and 1 as 0.
class TwoPlayers : public DetectionReportSource {
 public:
  int16_t pending[3] = {5, 0, 1};
  size_t SlotCount() override { return 3; }
  bool PendingReport(size_t slot, DetectionReport* out) override {
    if (pending[slot] <= 0) return false;
    // The values are in network order as a little-endian machine reads them: 0x8769 lies in memory
    // as 69 87, which is 0x6987 or 27015.
    out->localPortNet = slot == 0 ? 0x8769 : 0x0100;      // 27015, 1
    out->detection = static_cast<uint16_t>(pending[slot] - 1);
    out->playerAddressNet = slot == 0 ? 0x0401A8C0 : 0x0100007F;  // 192.168.1.4, 127.0.0.1
    out->playerPortNet = 0x0009;                          // 2304
    // The second name is cut after 36 characters, which falls exactly at the end of "thirty-six".
    out->name = slot == 0 ? "Alice" : "A player name longer than thirty-six bytes";
    return true;
  }
  void MarkReported(size_t slot) override { pending[slot] = -1; }
};

TEST_F(FakeMasterTest, DetectionReportsArriveIntact) {
  StartMaster({"--max-connections", "1"});
  // The scramble byte has to be the one the fake master undoes, or it could not read the reports.
  DetectionReporter reporter(*io, "127.0.0.1", master.Port(), kReportScrambleByte);
  TwoPlayers table;
  MasterResult r = MasterResult::Pending;
  for (int i = 0; i < 2000 && r == MasterResult::Pending; ++i) {
    r = reporter.Run(io->NowMs(), table);
    if (r == MasterResult::Pending) testing::SleepMs(5);
  }
  ASSERT_EQ(r, MasterResult::Done);
  EXPECT_EQ(table.pending[0], -1);
  EXPECT_EQ(table.pending[2], -1);
  std::vector<std::string> reports;
  // The sender is done as soon as its bytes are handed over, while the master may still be
  // reading. The loop waits up to 5 s (250 times 20 ms) for both reports.
  for (int i = 0; i < 250 && reports.size() < 2; ++i) {
    testing::SleepMs(20);
    reports = master.Reports();
  }
  // Both reports came over the one permitted connection, in slot order. The master prints a space
  // in a name as \x20, which keeps each report's fields separable.
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "report local_port=27015 detection=4 ip=192.168.1.4 port=2304 name=Alice",
                         "report local_port=1 detection=0 ip=127.0.0.1 port=2304 "
                         "name=A\\x20player\\x20name\\x20longer\\x20than\\x20thirty-six"}));
}

}  // namespace
}  // namespace tovrel::master
