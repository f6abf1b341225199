// The master exchange against a scripted master: answers, failures with their texts, data
// kept as read, the address cache and the update download.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_master_io.h"
#include "tovrel/master/master_exchange.h"

namespace tovrel::master {
namespace {

using testing::CheckEntryBytes;
using testing::DataAnswer;
using testing::DetectionEntryBytes;
using testing::Le32;
using testing::ScriptedMasterIo;
using Bytes = std::vector<uint8_t>;

struct Printed {
  std::vector<std::string> lines;
  static void Print(void* context, const char* text) {
    static_cast<Printed*>(context)->lines.push_back(text);
  }
};

// Keeps every call rather than the last value, so a test can tell a version reported twice from
// one reported once.
struct VersionChanges {
  std::vector<uint32_t> seen;
  static void Changed(void* context, uint32_t v) { static_cast<VersionChanges*>(context)->seen.push_back(v); }
};

// The configurations hand out pointers to printed and changes, and an exchange goes on reading
// from io after it is built. The fixture's members must therefore outlive each exchange, which
// they do as long as exchanges are locals of the test body.
class ExchangeTest : public ::testing::Test {
 protected:
  // The server's own version is 69. Hearing 69 lets the exchange go on to the client version and
  // the data, while another number leads to the update path.
  ExchangeConfig Server() {
    ExchangeConfig c = ServerExchangeConfig(69, "master.test", 2313);
    c.print = &Printed::Print;
    c.printContext = &printed;
    c.onClientVersionChanged = &VersionChanges::Changed;
    c.clientVersionContext = &changes;
    return c;
  }
  // The client's own version is 130. It sets no version callback, since its exchange ends once its
  // own version is confirmed.
  ExchangeConfig Client() {
    ExchangeConfig c = ClientExchangeConfig(130, "master.test", 2313);
    c.print = &Printed::Print;
    c.printContext = &printed;
    return c;
  }
  // Runs until the exchange ends or the script runs dry.
  MasterResult RunToEnd(MasterExchange& exchange, uint32_t now = 1000) {
    MasterResult r = MasterResult::Pending;
    // The limit of 10000 calls keeps a script that never finishes from hanging the test; the
    // result is then still Pending, which the shutdown test relies on. The time is the same for
    // all calls, so nothing here depends on time passing.
    for (int i = 0; i < 10000 && r == MasterResult::Pending; ++i) r = exchange.Run(now);
    return r;
  }
  // A server exchange that hears its own version and the given required client version.
  void FeedServerPreamble(uint32_t clientVersion = 130) {
    // The order matters: the first four bytes answer the query for the server version (step 2),
    // the next four the query for the client version (step 3).
    io.Feed(Le32(69));
    io.Feed(Le32(clientVersion));
  }

  ScriptedMasterIo io;
  Printed printed;
  VersionChanges changes;
};

TEST_F(ExchangeTest, ServerDoneStoresEverythingAndSendsTheQueries) {
  DataAnswer answer;
  answer.serverMessage = "Server news";
  answer.clientMessage = "Welcome";
  answer.checks = {CheckEntryBytes(1, 0x11), CheckEntryBytes(2, 0x22)};
  // The third argument is the length the entry announces and the fourth the number of data bytes
  // that really follow. They agree here; the malformed cases use 10 and 4 to cut an entry short.
  answer.detections = {DetectionEntryBytes(7, 3, 5, 5), DetectionEntryBytes(8, 4, 0, 0),
                       DetectionEntryBytes(9, 5, 64, 64, 0xEE)};
  FeedServerPreamble(131);
  io.Feed(answer.Bytes());

  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Done);
  EXPECT_TRUE(printed.lines.empty());
  // {0, 0} asks for the server version, {1, 0} for the client version and {2} for the data.
  // Comparing the whole list also shows that no query is repeated and no download is asked for.
  EXPECT_EQ(io.sent, (std::vector<Bytes>{{0, 0}, {1, 0}, {2}}));
  EXPECT_EQ(io.openSockets, 0);
  // After Done the socket is closed and the exchange is back at its start, so the same object can
  // run again, as the schedules and the cache test need.
  EXPECT_TRUE(exchange.AtStart());

  const MasterData& d = exchange.Data();
  EXPECT_EQ(d.requiredClientVersion, 131u);
  EXPECT_STREQ(d.serverMessage, "Server news");
  EXPECT_STREQ(d.clientMessage, "Welcome");
  ASSERT_EQ(d.checkEntryCount, 2u);
  EXPECT_EQ(d.checkEntries[1][0], 2);
  // Byte 28 still comes from the entry received, while byte 29 belongs only to the slot that holds
  // it. Looking at entry 1 rather than 0 also catches a wrong offset between entries.
  EXPECT_EQ(d.checkEntries[1][28], 0x22);
  EXPECT_EQ(d.checkEntries[1][29], 0);  // slot padding
  ASSERT_EQ(d.detectionCount, 3u);
  EXPECT_EQ(d.detections[0].length, 5u);
  EXPECT_EQ(d.detections[0].head[0], 7);
  EXPECT_EQ(d.detections[0].data[4], 0x5A);
  EXPECT_EQ(d.detections[1].length, 0u);
  EXPECT_EQ(d.detections[2].length, 64u);
  // 64 is the greatest data length accepted, so index 63 is the last byte that may be written; a
  // length of 65 is refused in the malformed cases.
  EXPECT_EQ(d.detections[2].data[63], 0xEE);
  EXPECT_EQ(changes.seen, std::vector<uint32_t>{131});
}

// Every entry read is progress: a master that has sent everything is read to the end in one call,
// however many check entries or data-less detection entries follow each other.
TEST_F(ExchangeTest, OneCallReadsEveryEntryThatHasArrived) {
  DataAnswer answer;
  // Both tables are filled to their limits. The detection entries announce length 0, so no data
  // read follows their heads.
  for (uint8_t i = 0; i < kMaxCheckEntries; ++i) answer.checks.push_back(CheckEntryBytes(i, i));
  for (uint16_t i = 0; i < kMaxDetectionEntries; ++i) answer.detections.push_back(DetectionEntryBytes(i, 1, 0, 0));
  FeedServerPreamble();
  io.Feed(answer.Bytes());
  MasterExchange exchange(io, Server());
  // A single call instead of RunToEnd is the point of the test: RunToEnd would hide an exchange
  // that returns Pending after each entry although more bytes are waiting.
  EXPECT_EQ(exchange.Run(1000), MasterResult::Done);
  EXPECT_EQ(exchange.Data().checkEntryCount, kMaxCheckEntries);
  EXPECT_EQ(exchange.Data().detectionCount, kMaxDetectionEntries);
}

// TCP may cut the stream anywhere: one byte per call with would-blocks in between.
TEST_F(ExchangeTest, AnswersSplitIntoSingleBytesGiveTheSameResult) {
  DataAnswer answer;
  answer.serverMessage = "abc";
  answer.checks = {CheckEntryBytes(1, 0x11)};
  answer.detections = {DetectionEntryBytes(7, 3, 5, 5)};
  Bytes all = Le32(69);
  const Bytes v = Le32(130);
  all.insert(all.end(), v.begin(), v.end());
  const Bytes data = answer.Bytes();
  all.insert(all.end(), data.begin(), data.end());
  // Values of several bytes are cut as well: the four bytes of 69 arrive over several calls, so
  // the exchange has to keep a partly read value, and its position in it, from one call to the
  // next.
  for (uint8_t b : all) {
    io.Feed({b});
    io.FeedWouldBlock();  // ends the byte's read
    io.FeedWouldBlock();  // found at once by the next read: the call returns
  }
  MasterExchange exchange(io, Server());
  int pendings = 0;
  MasterResult r = MasterResult::Pending;
  while (r == MasterResult::Pending && pendings < 1000) {
    r = exchange.Run(1000);
    pendings += r == MasterResult::Pending;
  }
  EXPECT_EQ(r, MasterResult::Done);
  // Requires at least one Pending for each byte of the stream. Without this the test could pass
  // even if the script handed over everything at once and nothing was ever split.
  EXPECT_GT(pendings, static_cast<int>(all.size()) - 1);
  EXPECT_STREQ(exchange.Data().serverMessage, "abc");
  EXPECT_EQ(exchange.Data().detectionCount, 1u);
}

struct BadStream {
  const char* name;
  Bytes afterPreamble;  // what follows the two version answers; then the master closes
  // The number in brackets is the step: 4 for the messages, 5 for the check entries, 6 for the
  // detection entries. A step that gets no first byte, or a count above its limit, says "Failed to
  // receive"; trouble after that says "Received invalid data".
  const char* text;
};

TEST_F(ExchangeTest, MalformedOrCutDataEndsWithTheStepsText) {
  DataAnswer ok;
  ok.serverMessage = "s";
  ok.clientMessage = "c";
  // A message is one length byte followed by its text, with no terminator. These four bytes
  // complete step 4, so the cases built on them fail in step 5 or 6.
  const Bytes messages = {1, 's', 1, 'c'};
  // The first argument is taken by value, so appending to it leaves messages unchanged for the
  // next case.
  auto cat = [](Bytes a, const Bytes& b) { a.insert(a.end(), b.begin(), b.end()); return a; };
  // All 65 data bytes are really sent, so the case fails because of the length limit and not
  // because the stream ends early.
  const Bytes entry65 = DetectionEntryBytes(1, 1, 65, 65);
  const Bytes check = CheckEntryBytes(1, 1);
  const BadStream cases[] = {
      {"nothing after the query", {}, "Failed to receive from QV Master (4)"},
      {"server message cut", {5, 'a', 'b'}, "Received invalid data from QV Master (4)"},
      {"no client message length", {1, 's'}, "Received invalid data from QV Master (4)"},
      {"client message cut", {1, 's', 3, 'x'}, "Received invalid data from QV Master (4)"},
      {"no check count", messages, "Failed to receive from QV Master (5)"},
      {"check count 11", cat(messages, {11}), "Failed to receive from QV Master (5)"},
      {"check entry cut", cat(messages, {2, 1, 2, 3}), "Received invalid data from QV Master (5)"},
      {"second check entry missing", cat(cat(messages, {2}), check), "Received invalid data from QV Master (5)"},
      {"no detection count", cat(messages, {0}), "Failed to receive from QV Master (6)"},
      {"detection count 33", cat(messages, {0, 33}), "Failed to receive from QV Master (6)"},
      {"detection length 65", cat(cat(messages, {0, 1}), entry65), "Received invalid data from QV Master (6)"},
      {"detection head cut", cat(messages, {0, 1, 7, 0, 3}), "Received invalid data from QV Master (6)"},
      {"detection data cut", cat(cat(messages, {0, 1}), DetectionEntryBytes(1, 1, 10, 4)),
       "Received invalid data from QV Master (6)"},
  };
  for (const BadStream& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is made once per test, not per case. Replacing io drops unread bytes and
    // counters of the case before, and it happens before the exchange is built.
    io = ScriptedMasterIo();
    printed.lines.clear();
    FeedServerPreamble();
    io.Feed(c.afterPreamble);
    // The close turns a short stream into a failure. With no further event the exchange would just
    // stay Pending, waiting for the rest.
    io.FeedClose();
    MasterExchange exchange(io, Server());
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
    // Comparing the whole list proves that a failure prints exactly one line, without a second
    // text from the cleanup.
    EXPECT_EQ(printed.lines, std::vector<std::string>{c.text});
    EXPECT_EQ(io.openSockets, 0);
    EXPECT_TRUE(exchange.AtStart());
  }
}

TEST_F(ExchangeTest, CutVersionAnswersFailWithTheirStep) {
  // A version answer counts only with all four bytes. {69, 0} is not taken as version 69 and fails
  // step 2; in the last case 69 is complete and one byte of the client version has come, so step 3
  // fails. Unlike the data steps, a cut answer here still says "Failed to receive".
  const struct {
    Bytes stream;
    const char* text;
  } cases[] = {
      {{}, "Failed to receive from QV Master (2)"},
      {{69, 0}, "Failed to receive from QV Master (2)"},
      {{69, 0, 0, 0, 130}, "Failed to receive from QV Master (3)"},
  };
  for (const auto& c : cases) {
    io = ScriptedMasterIo();
    printed.lines.clear();
    io.Feed(c.stream);
    // These streams end in a socket error instead of an orderly close; both must end the exchange
    // with the text of the current step.
    io.FeedError();
    MasterExchange exchange(io, Server());
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
    EXPECT_EQ(printed.lines, std::vector<std::string>{c.text});
  }
}

TEST_F(ExchangeTest, DataReadBeforeAFailureIsKept) {
  FeedServerPreamble(140);
  // This gives "new" with length 3, "hi" with length 2 and a check count of 1. The one entry
  // follows, so steps 4 and 5 are complete when the detection count of 33 fails step 6.
  io.Feed({3, 'n', 'e', 'w', 2, 'h', 'i', 1});
  io.Feed(CheckEntryBytes(9, 9));
  io.Feed({33});  // detection count too large
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
  const MasterData& d = exchange.Data();
  EXPECT_EQ(d.requiredClientVersion, 140u);
  EXPECT_STREQ(d.serverMessage, "new");
  EXPECT_STREQ(d.clientMessage, "hi");
  // Results are not rolled back: what the earlier steps stored can still be used after the
  // failure.
  EXPECT_EQ(d.checkEntryCount, 1u);
}

TEST_F(ExchangeTest, RequiredClientVersionReportedOnlyWhenItChanges) {
  MasterExchange exchange(io, Server());
  // All three rounds use one exchange, because the comparison is with the version kept from the
  // round before. The first 130 is reported as nothing was known yet, the second is silent and 131
  // is reported.
  for (uint32_t version : {130u, 130u, 131u}) {
    FeedServerPreamble(version);
    io.Feed(DataAnswer().Bytes());
    ASSERT_EQ(RunToEnd(exchange), MasterResult::Done);
  }
  EXPECT_EQ(changes.seen, (std::vector<uint32_t>{130, 131}));
  EXPECT_EQ(exchange.Data().requiredClientVersion, 131u);
}

TEST_F(ExchangeTest, ConnectFailuresPrintTheirText) {
  const struct {
    const char* name;
    // The lambdas capture nothing and so convert to plain function pointers. Each changes one
    // thing in an otherwise working script, and the cases follow the order of the connection:
    // resolve, create, set the mode, connect, poll, send.
    void (*setup)(ScriptedMasterIo&);
    const char* text;
  } cases[] = {
      {"resolve", [](ScriptedMasterIo& s) { s.resolveOk = false; }, "Failed to resolve QV Master 'master.test'"},
      {"socket", [](ScriptedMasterIo& s) { s.openOk = false; }, "Failed to create socket"},
      {"mode", [](ScriptedMasterIo& s) { s.nonBlockingOk = false; }, "Failed to change socket mode to nonblocking"},
      {"connect", [](ScriptedMasterIo& s) { s.connectStart = ConnectStart::Failed; },
       "Failed to start connecting to QV Master"},
      {"select", [](ScriptedMasterIo& s) { s.polls = {ConnectPoll::Error}; },
       "Failed to check for established connection to QV Master"},
      {"refused", [](ScriptedMasterIo& s) { s.polls = {ConnectPoll::NotReady, ConnectPoll::Refused}; },
       "Could not connect to QV Master"},
      {"short send", [](ScriptedMasterIo& s) { s.sendLimit = 1; }, "Failed to send to QV Master (1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io = ScriptedMasterIo();
    printed.lines.clear();
    // Runs after io is replaced, which would otherwise wipe the prepared failure, and before the
    // exchange makes its first call.
    c.setup(io);
    MasterExchange exchange(io, Server());
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
    EXPECT_EQ(printed.lines, std::vector<std::string>{c.text});
    // From "mode" on a socket exists when the failure happens, so a count of 0 shows that it was
    // closed again. In "short send" only one byte of the two-byte query is accepted, which counts
    // as a failed send.
    EXPECT_EQ(io.openSockets, 0);
  }
}

TEST_F(ExchangeTest, ConnectionThatStandsAtOnceIsUsed) {
  // A connect may succeed at once even on a nonblocking socket. The exchange then has to go
  // straight on to the first query.
  io.connectStart = ConnectStart::Connected;
  FeedServerPreamble();
  io.Feed(DataAnswer().Bytes());
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Done);
}

TEST_F(ExchangeTest, PendingWhileTheHandshakeRuns) {
  // Each NotReady ends one call, so the first two calls return Pending in step 1 with nothing
  // sent. The third finds the connection standing and sends the query.
  io.polls = {ConnectPoll::NotReady, ConnectPoll::NotReady};
  MasterExchange exchange(io, Server());
  EXPECT_EQ(exchange.Run(0), MasterResult::Pending);
  EXPECT_EQ(exchange.StepNumber(), 1);
  EXPECT_EQ(exchange.Run(0), MasterResult::Pending);
  EXPECT_TRUE(io.sent.empty());
  EXPECT_EQ(exchange.Run(0), MasterResult::Pending);  // connected, query sent, waiting for the answer
  EXPECT_EQ(io.sent.size(), 1u);
  // The step number moves on as soon as the query is out, before any answer has come. A failure
  // from here on is therefore reported as step 2.
  EXPECT_EQ(exchange.StepNumber(), 2);
}

TEST_F(ExchangeTest, ServerCachesTheAddressForAnHourAndForgetsItOnFailure) {
  MasterExchange exchange(io, Server());
  auto exchangeAt = [&](uint32_t now) {
    FeedServerPreamble();
    io.Feed(DataAnswer().Bytes());
    return RunToEnd(exchange, now);
  };
  ASSERT_EQ(exchangeAt(5), MasterResult::Done);
  // The age is 3599999 ms, one short of an hour, so the address is reused. The hour runs from the
  // resolve and is not extended by use: the next exchange comes just 1 ms later and resolves
  // again.
  ASSERT_EQ(exchangeAt(5 + 3599999), MasterResult::Done);
  EXPECT_EQ(io.resolves, 1);
  ASSERT_EQ(exchangeAt(5 + 3600000), MasterResult::Done);
  EXPECT_EQ(io.resolves, 2);

  io.resolveOk = false;
  ASSERT_EQ(exchangeAt(0xFFFFFFF0u), MasterResult::Failed);  // the cache ran out; resolve fails
  // The failed exchange never read the answers fed for it. They are dropped so that the next one
  // starts with its own.
  io.events.clear();
  io.resolveOk = true;
  ASSERT_EQ(exchangeAt(0xFFFFFFF1u), MasterResult::Done);  // resolved again at once
  // The failed resolve counts too: the third call was the failure, the fourth came 1 ms later. A
  // failure leaves no waiting time before the next resolve.
  EXPECT_EQ(io.resolves, 4);
}

TEST_F(ExchangeTest, ClientResolvesEveryTimeAndStopsOnItsOwnVersion) {
  MasterExchange exchange(io, Client());
  for (int i = 0; i < 2; ++i) {
    // Only one version answer is fed per round, so Done shows that the client asks for nothing
    // more once it hears its own 130.
    io.Feed(Le32(130));
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Done);
  }
  // Both rounds run at the same time value and still resolve twice, so the client keeps no address
  // between exchanges.
  EXPECT_EQ(io.resolves, 2);
  EXPECT_EQ(io.sent, (std::vector<Bytes>{{1, 0}, {1, 0}}));
  EXPECT_TRUE(io.files.empty());
  EXPECT_EQ(io.openSockets, 0);
}

class UpdateTest : public ExchangeTest {
 protected:
  // The master announces `version` and then sends `size` and `body`.
  void FeedUpdate(uint32_t version, uint32_t size, const Bytes& body) {
    // The size is separate from the body so that a test can announce more than it sends, such as
    // 2000 bytes with 1500 following.
    io.Feed(Le32(version));
    io.Feed(Le32(size));
    if (!body.empty()) io.Feed(body);
  }
  static Bytes Body(size_t n) {
    Bytes b(n);
    // The pattern makes shifted or lost bytes visible. The cast keeps the low eight bits: index 37
    // gives 259, stored as 3.
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7);
    return b;
  }
  const std::string newPath = "/games/server/TovrelServer.dll.new";
  const std::string partPath = "/games/server/TovrelServer.dll.part";
};

// The download goes to ".part", the bytes received are verified and only then is the file renamed
// to ".new", replacing what an earlier update left there.
TEST_F(UpdateTest, VerifiedDownloadIsUpdated) {
  for (ModuleKind kind : {ModuleKind::Server, ModuleKind::Client}) {
    io = ScriptedMasterIo();
    io.files[newPath] = Body(10);  // an earlier, never installed update
    const bool server = kind == ModuleKind::Server;
    // The identity is the module kind followed by the version. Each kind is offered one version
    // above its own: 70 for the server at 69, 131 for the client at 130.
    io.signedAs = {static_cast<uint8_t>(kind), server ? 70u : 131u};
    const Bytes body = Body(3000);  // several 1024-byte blocks
    FeedUpdate(server ? 70 : 131, 3000, body);
    MasterExchange exchange(io, server ? Server() : Client());
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Updated);
    // The download query is the single byte 0 for both kinds, sent after the version answer has
    // shown a difference.
    EXPECT_EQ(io.sent.back(), Bytes{0});
    EXPECT_EQ(io.files[newPath], body);
    EXPECT_EQ(io.files.count(partPath), 0u);
    // Verification sees the 3000 bytes as received and runs exactly once, although they arrive in
    // blocks of 1024, 1024 and 952.
    EXPECT_EQ(io.verified, std::vector<Bytes>{body});
    EXPECT_EQ(io.stored, (std::vector<std::pair<std::string, std::string>>{{partPath, newPath}}));
    EXPECT_EQ(io.openFiles, 0);
    EXPECT_EQ(io.openSockets, 0);
  }
  EXPECT_TRUE(printed.lines.empty());
}

TEST_F(UpdateTest, UnverifiedDownloadIsDeleted) {
  io.verifyOk = false;
  FeedUpdate(70, 100, Body(100));
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
  EXPECT_EQ(io.deleted, std::vector<std::string>{partPath});
  EXPECT_TRUE(io.files.empty());
  // No rename was even tried: verification comes first, so an unverified file never carries the
  // ".new" name.
  EXPECT_TRUE(io.stored.empty());
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Update file rejected: no valid signature"});
}

// A validly signed file is taken only for this module's kind and the version it should become:
// the one the master announced (server), the one its server requires (client), never an older one.
TEST_F(UpdateTest, SignedFilesForAnotherModuleOrVersionAreRejected) {
  const struct {
    const char* name;
    bool client;
    uint32_t announced;
    uint32_t required;  // the client's server asked for it (0: none named)
    crypto::UpdateIdentity signedAs;
    const char* text;
  } cases[] = {
      {"older file replayed", false, 70, 0, {0, 68}, "Update file rejected: signed for version 68, not 70"},
      {"file for a later version", false, 70, 0, {0, 71}, "Update file rejected: signed for version 71, not 70"},
      {"server file to the client", true, 131, 0, {0, 131}, "Update file rejected: signed for the server module"},
      {"client file to the server", false, 70, 0, {1, 70}, "Update file rejected: signed for the client module"},
      {"older version announced", false, 68, 0, {0, 68}, "Update file rejected: version 68 is older than this module (69)"},
      {"not what the server requires", true, 132, 131, {1, 132}, "Update file rejected: signed for version 132, not 131"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io = ScriptedMasterIo();
    printed.lines.clear();
    io.signedAs = c.signedAs;
    FeedUpdate(c.announced, 100, Body(100));
    MasterExchange exchange(io, c.client ? Client() : Server());
    // Zero leaves the announced version as the one to expect, and another value takes its place.
    // In the last case the announced and signed 132 agree, yet the file is refused because 131 is
    // required.
    exchange.RequireUpdateVersion(c.required);
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
    // The scripted signature itself is valid in every case, so each text comes from the comparison
    // of kind and version.
    EXPECT_EQ(printed.lines, std::vector<std::string>{c.text});
    EXPECT_TRUE(io.files.empty());  // neither ".part" nor ".new"
    EXPECT_TRUE(io.stored.empty());
  }
  // The client takes the version its server requires when the master announces the same.
  io = ScriptedMasterIo();
  io.signedAs = {1, 131};
  FeedUpdate(131, 100, Body(100));
  MasterExchange exchange(io, Client());
  exchange.RequireUpdateVersion(131);
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Updated);
}

TEST_F(UpdateTest, FailedRenameDeletesTheDownload) {
  // Only the rename fails; the download and its verification succeed before it. The ".part" must
  // still go, as it would otherwise be left without an owner.
  io.storeOk = false;
  FeedUpdate(70, 100, Body(100));
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Failed to store update file"});
  EXPECT_TRUE(io.files.empty());
  EXPECT_EQ(io.openFiles, 0);
}

// A ".part" left behind by a module that died mid-download is removed and the download made anew;
// one that cannot be removed (or is put back at once) stops the download before a byte is written.
TEST_F(UpdateTest, LeftoverDownloadIsRemovedAndTheNewOneCreatedOnlyWhereNothingIs) {
  io.files[partPath] = Body(7);
  io.signedAs = {0, 70};
  FeedUpdate(70, 100, Body(100));
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Updated);
  // The one deletion is that of the leftover, made before the new file is created. A successful
  // download deletes nothing itself, since the rename takes the ".part" name away.
  EXPECT_EQ(io.deleted, std::vector<std::string>{partPath});
  EXPECT_EQ(io.files[newPath], Body(100));

  // A name that stays: the scripted seam's "delete" fails, so the exclusive create must refuse.
  struct StubbornLeftover : ScriptedMasterIo {
    bool DeleteUpdateFile(const std::string&) override { return false; }
  } stubborn;
  stubborn.files[partPath] = Body(7);
  // Fed by hand because FeedUpdate writes to the fixture's io, while this exchange reads from the
  // stubborn one.
  stubborn.Feed(Le32(70));
  stubborn.Feed(Le32(100));
  stubborn.Feed(Body(100));
  printed.lines.clear();
  MasterExchange second(stubborn, Server());
  MasterResult r = MasterResult::Pending;
  for (int i = 0; i < 100 && r == MasterResult::Pending; ++i) r = second.Run(1000);
  EXPECT_EQ(r, MasterResult::Failed);
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Failed to create update file"});
  EXPECT_EQ(stubborn.files[partPath], Body(7));  // never written through
  EXPECT_EQ(stubborn.files.count(newPath), 0u);
}

TEST_F(UpdateTest, EmptyUpdateIsCheckedAndRejected) {
  io.verifyOk = false;
  // With size 0 the download is complete before any body byte arrives. It still goes through
  // verification, so an empty file gets no shortcut to ".new".
  FeedUpdate(70, 0, {});
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
  EXPECT_EQ(io.deleted.size(), 1u);
}

// A download that breaks off never stays behind; an earlier verified ".new" is left alone.
TEST_F(UpdateTest, DownloadFailuresDeleteTheDownloadAndPrintTheirText) {
  const struct {
    const char* name;
    void (*setup)(ScriptedMasterIo&);
    uint32_t size;
    size_t bodyBytes;
    const char* text;
    bool created;  // the download file was made before the failure
  } cases[] = {
      {"closed mid-way", [](ScriptedMasterIo& s) { s.FeedClose(); }, 2000, 1500,
       "Failed to receive from QV Master (8)", true},
      {"write fails", [](ScriptedMasterIo& s) { s.writeOk = false; }, 10, 10, "Failed to write to update file", true},
      {"create fails", [](ScriptedMasterIo& s) { s.createOk = false; }, 10, 10, "Failed to create update file", false},
      {"no module path", [](ScriptedMasterIo& s) { s.modulePathOk = false; }, 10, 10,
       "Failed to retrieve update file name", false},
      {"path of 1020", [](ScriptedMasterIo& s) { s.modulePath.assign(1020, 'a'); }, 10, 10,
       "Failed to retrieve update file name", false},
      {"absurd size", [](ScriptedMasterIo&) {}, 0xFFFFFFF0u, 0, "Received invalid data from QV Master (7)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io = ScriptedMasterIo();
    printed.lines.clear();
    FeedUpdate(70, c.size, Body(c.bodyBytes));
    // Comes after FeedUpdate so that the close of "closed mid-way" is queued behind the 1500 body
    // bytes; queued first, it would end the exchange before the version was read.
    c.setup(io);
    // The path is taken after setup, because "path of 1020" changes it. The file stands for an
    // earlier verified update that a failing download must not touch.
    io.files[io.modulePath + ".new"] = Body(5);
    MasterExchange exchange(io, Server());
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
    EXPECT_EQ(printed.lines, std::vector<std::string>{c.text});
    // A deletion is expected only where this download made the file. The absurd size, for one, is
    // refused in step 7, before anything is created.
    EXPECT_EQ(io.deleted, c.created ? std::vector<std::string>{io.modulePath + ".part"} : std::vector<std::string>{});
    EXPECT_EQ(io.files.size(), 1u);
    EXPECT_EQ(io.files[io.modulePath + ".new"], Body(5));
    EXPECT_TRUE(io.verified.empty());
    EXPECT_EQ(io.openFiles, 0);
    EXPECT_EQ(io.openSockets, 0);
  }
}

// The file is closed once it has its name: a failing close still fails the exchange, and the
// verified ".new" it leaves is replaced by the next download.
TEST_F(UpdateTest, FileCloseFailureTurnsTheResultIntoFailed) {
  // Only the final close fails. By then the file has been verified and renamed, which is why the
  // ".new" below is complete although the result is Failed.
  io.closeFileOk = false;
  FeedUpdate(70, 10, Body(10));
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Failed to close update file"});
  EXPECT_EQ(io.openFiles, 0);
  EXPECT_EQ(io.files[newPath], Body(10));
  EXPECT_EQ(io.files.count(partPath), 0u);
}

TEST_F(UpdateTest, PathsOf1019CharactersAreAccepted) {
  std::string accented;
  // The limit counts characters, not UTF-8 bytes: this path has 2038 bytes and is accepted, while
  // 1020 plain letters are refused in the download failures.
  for (int i = 0; i < 1019; ++i) accented += "\xC3\xA9";  // 1019 characters, 2038 UTF-8 bytes
  for (const std::string& path : {std::string(1019, 'a'), accented}) {
    io = ScriptedMasterIo();
    io.modulePath = path;
    FeedUpdate(70, 4, Body(4));
    MasterExchange exchange(io, Server());
    EXPECT_EQ(RunToEnd(exchange), MasterResult::Updated);
    EXPECT_EQ(io.files.count(path + ".new"), 1u);
  }
}

TEST_F(UpdateTest, SocketCloseFailureTurnsTheResultIntoFailed) {
  io.closeSocketOk = false;
  // The client hears its own version, so the exchange would be Done; the failing close alone turns
  // that into Failed.
  io.Feed(Le32(130));
  MasterExchange exchange(io, Client());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Failed);
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Failed to close socket"});
}

TEST_F(UpdateTest, ShutdownClosesAnOpenDownloadSilently) {
  // 5000 bytes are announced, 100 are sent and no close follows, so the exchange waits in step 8
  // with its file and socket open between calls.
  FeedUpdate(70, 5000, Body(100));
  MasterExchange exchange(io, Server());
  EXPECT_EQ(RunToEnd(exchange), MasterResult::Pending);
  EXPECT_EQ(exchange.StepNumber(), 8);
  EXPECT_EQ(io.openFiles, 1);
  // Shutdown has to do the cleanup of a failed download: close file and socket, delete the ".part"
  // and return to the start. It prints nothing, since stopping is no error.
  exchange.Shutdown();
  EXPECT_EQ(io.openFiles, 0);
  EXPECT_EQ(io.openSockets, 0);
  EXPECT_TRUE(io.files.empty());  // the unfinished download is gone
  EXPECT_TRUE(exchange.AtStart());
  EXPECT_TRUE(printed.lines.empty());
}

}  // namespace
}  // namespace tovrel::master
