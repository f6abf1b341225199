// The client's half of the protocol: every branch of the packet handler with its exact answer
// bytes and queued texts, the receive filter, the text queue, the console request and commands,
// and the order of work inside ModuleRun.
#include <gtest/gtest.h>

#include "client_fakes.h"
#include "frame/opcodes.h"

namespace tovrel::client::testing {
namespace {

using Bytes = std::vector<uint8_t>;
// Sixteen zero bytes in hex, which is what the "guid" command prints until the server has sent a
// GUID.
const std::string kZeroGuid(32, '0');

// Clears the seam first, so the result holds what this one Run printed and nothing from earlier
// calls. It also expects Run to return true, so a test of the restart path has to call Run itself.
std::vector<std::string> RunAndCollect(ClientFixture& f, uint32_t now) {
  f.seam.printed.clear();
  EXPECT_TRUE(f.core.Run(now));
  return f.seam.printed;
}

// The version follows the opcode as four bytes, lowest first: 2130 is 0x0852 and goes out as 52 08
// 00 00.
Bytes VersionRequest(uint32_t v) {
  return {kOpVersion, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// ---- packet handler ------------------------------------------------------------------------

struct HandlerCase {
  // Also becomes the test's name below, so two rows must still differ after their punctuation and
  // spaces have turned into underscores.
  const char* what;
  Bytes request;
  Bytes answer;            // empty: nothing is sent
  std::vector<std::string> queued;  // texts printed by the next ModuleRun
  // The flag as the handler leaves it, read before ModuleRun gets a chance to step the exchange.
  bool updateWanted;
};

class HandlerTable : public ::testing::TestWithParam<HandlerCase> {};

// Each row gets a fresh fixture, so no socket, queued text or flag carries over from another row.
// An answer must go out on the socket the request came in on, back to the server's address and
// port.
TEST_P(HandlerTable, AnswersQueuesAndUpdateFlag) {
  const HandlerCase& c = GetParam();
  ClientFixture f;
  f.ReceivePayload(c.request);
  if (c.answer.empty()) {
    EXPECT_TRUE(f.seam.sent.empty());
  } else {
    ASSERT_EQ(f.seam.sent.size(), 1u);
    EXPECT_EQ(f.seam.sent[0].payload, c.answer);
    EXPECT_EQ(f.seam.sent[0].socket, kGameSocket);
    EXPECT_EQ(f.seam.sent[0].addressNet, kServerAddress);
    EXPECT_EQ(f.seam.sent[0].portNet, kServerPort);
  }
  EXPECT_EQ(f.seam.badFrames, 0);
  EXPECT_EQ(f.update.wanted, c.updateWanted);
  f.update.wanted = false;  // keep ModuleRun from stepping the exchange here
  // The helper drops whatever was printed before Run, so a text matches here only if the handler
  // queued it and left the printing to ModuleRun.
  const auto printed = RunAndCollect(f, 1000);
  EXPECT_EQ(printed, c.queued);
}

// Seventeen bytes, the opcode and then F0 to FF. As no two data bytes are alike, the printed GUID
// also shows that their order is kept.
Bytes GuidRequest() {
  Bytes r = {kOpGuid};
  for (uint8_t i = 0; i < 16; ++i) r.push_back(static_cast<uint8_t>(0xF0 + i));
  return r;
}

// The version rows show a test for equality: 129 asks for an update just as 131 does, and only 130
// is up to date. The printed form is 1 + v / 1000, a dot and v % 1000 in three digits, so 0 reads
// 1.000 and 2130 reads 3.130. Unknown opcodes and known ones of the wrong length get their opcode
// back with a 0 and raise the update flag without queuing a text. For the 2-byte hello those
// answer bytes equal the normal ones, so the flag alone tells the two apart. Lengths in the row
// names include the opcode.
INSTANTIATE_TEST_SUITE_P(
    Client, HandlerTable,
    ::testing::Values(
        HandlerCase{"hello", {kOpHello}, {kOpHello, 0}, {}, false},
        HandlerCase{"version 130", VersionRequest(130), {kOpVersion, 1},
                    {"Server requiring client version 1.130. Up-to-date"}, false},
        HandlerCase{"version 131", VersionRequest(131), {kOpVersion, 0},
                    {"Server requiring client version 1.131. Updating..."}, true},
        HandlerCase{"version 129", VersionRequest(129), {kOpVersion, 0},
                    {"Server requiring client version 1.129. Updating..."}, true},
        HandlerCase{"version 0 (server without master data)", VersionRequest(0), {kOpVersion, 0},
                    {"Server requiring client version 1.000. Updating..."}, true},
        HandlerCase{"version 2130", VersionRequest(2130), {kOpVersion, 0},
                    {"Server requiring client version 3.130. Updating..."}, true},
        HandlerCase{"guid", GuidRequest(), {kOpGuid},
                    {"Server computed GUID: f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"}, false},
        HandlerCase{"game build", {kOpGameBuild}, {kOpGameBuild, 1}, {}, false},
        HandlerCase{"message", {kOpMessage, 'H', 'e', 'l', 'l', 'o'}, {kOpMessage}, {"Hello"}, false},
        HandlerCase{"empty message", {kOpMessage}, {kOpMessage}, {""}, false},
        HandlerCase{"detection list", {kOpDetectionList}, {kOpDetectionList}, {}, false},
        HandlerCase{"player list without a request", {kOpPlayerList, 'x'}, {}, {}, false},
        HandlerCase{"unknown opcode 7", {7}, {7, 0}, {}, true},
        HandlerCase{"unknown opcode 255 with data", {255, 1, 2, 3}, {255, 0}, {}, true},
        HandlerCase{"hello of 2 bytes", {kOpHello, 0}, {kOpHello, 0}, {}, true},
        HandlerCase{"version of 4 bytes", {kOpVersion, 130, 0, 0}, {kOpVersion, 0}, {}, true},
        HandlerCase{"guid of 16 bytes", {kOpGuid, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {kOpGuid, 0},
                    {}, true},
        HandlerCase{"game build of 2 bytes", {kOpGameBuild, 1}, {kOpGameBuild, 0}, {}, true},
        HandlerCase{"memory check of 14 bytes", Bytes(14, kOpMemoryCheck), {kOpMemoryCheck, 0}, {}, true}),
    [](const ::testing::TestParamInfo<HandlerCase>& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter name, so "version
      // 130" becomes "version_130". The cast is needed because isalnum is undefined for negative
      // char values.
      std::string name;
      for (const char* p = info.param.what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The second answer byte carries the result of KnownGameBuild; the table above covers the 1.
TEST(ClientHandler, UnknownGameBuildAnswersZero) {
  ClientFixture f;
  f.checks.knownBuild = false;
  f.ReceivePayload({kOpGameBuild});
  EXPECT_EQ(f.LastPayload(), (Bytes{kOpGameBuild, 0}));
}

// Command prints straight to the seam, so back() is its text although Run is never called. The
// "Server computed GUID" lines of the two requests stay in the queue and cannot get in between.
// The three spellings show that case does not matter in a command.
TEST(ClientHandler, GuidIsStoredAndOverwritten) {
  ClientFixture f;
  f.core.Command("guid");
  EXPECT_EQ(f.seam.printed.back(), "My GUID: " + kZeroGuid);
  f.ReceivePayload(GuidRequest());
  f.core.Command("GUID");
  EXPECT_EQ(f.seam.printed.back(), "My GUID: f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  Bytes second(17, 0xAB);
  second[0] = kOpGuid;
  f.ReceivePayload(second);
  f.core.Command("Guid");
  EXPECT_EQ(f.seam.printed.back(), "My GUID: abababababababababababababababab");
}

TEST(ClientHandler, LongMessageIsQueuedWhole) {
  ClientFixture f;
  Bytes message = {kOpMessage};
  for (int i = 0; i < 255; ++i) message.push_back(static_cast<uint8_t>('a' + i % 26));
  f.ReceivePayload(message);
  const auto printed = RunAndCollect(f, 10);
  ASSERT_EQ(printed.size(), 1u);
  // This differs from TextQueue::Add, whose formatted texts end at 127 characters (see
  // FormattedTextIsCutAt127).
  EXPECT_EQ(printed[0].size(), 255u);  // received texts are not cut at 127
}

// ---- receive filter --------------------------------------------------------------------------

TEST(ClientFilter, ServerFrameIsHandledAndItsSourceZeroed) {
  ClientFixture f;
  const Bytes frame = Frame({kOpHello});
  const Bytes source = f.Receive(frame);
  // Receive hands back its own copy of the source buffer after the filter has worked on it, so
  // sixteen zeros mean the filter wiped the address in place.
  EXPECT_EQ(source, Bytes(16, 0));
  EXPECT_EQ(f.core.ServerSocket(), kGameSocket);
  EXPECT_EQ(f.LastPayload(), (Bytes{kOpHello, 0}));
}

TEST(ClientFilter, GameDatagramFromServerTeachesTheSocketOnly) {
  ClientFixture f;
  const Bytes game = {'P', 'O', 'N', 'G', ' ', '1'};
  // Socket 99 differs from the fixture's default, so the send checked below can only have used the
  // socket learned here.
  const Bytes source = f.Receive(game, SourceAddress(), 99);
  EXPECT_EQ(source, SourceAddress());
  EXPECT_EQ(f.core.ServerSocket(), SocketHandle{99});
  EXPECT_TRUE(f.seam.sent.empty());
  // The console request now goes out on that socket.
  f.core.Command("players");
  // A new request is due at the first Run, even when the clock reads 0.
  f.core.Run(0);
  ASSERT_EQ(f.seam.sent.size(), 1u);
  EXPECT_EQ(f.seam.sent[0].socket, SocketHandle{99});
  EXPECT_EQ(f.seam.sent[0].payload, (Bytes{kOpPlayerList}));
}

// The first 8 bytes of an IPv4 socket address still hold the family, port and address, all of them
// correct here, so the filter has to refuse this source by its length.
Bytes ShortSource() {
  Bytes source = SourceAddress();
  source.resize(8);
  return source;
}

TEST(ClientFilter, ForeignShortOrBrokenDatagramsPassUntouched) {
  Bytes badCrc = Frame({kOpHello});
  // Bytes 0 and 1 of a frame are the magic "QV" and the next four are the CRC. One flipped bit in
  // byte 2 therefore spoils the CRC and leaves magic and payload intact.
  badCrc[2] ^= 1;
  Bytes badMagic = Frame({kOpHello});
  badMagic[1] = 'W';
  std::vector<uint8_t> ipv6(16, 0);
  ipv6[0] = 23;
  struct Case {
    const char* what;
    Bytes datagram;
    Bytes source;
    // True where the source is the server's. The socket is learned from the address alone, so a
    // datagram that then fails as a frame still teaches it.
    bool learnsSocket;
  } cases[] = {
      {"other address", Frame({kOpHello}), SourceAddress(kServerAddress + 1), false},
      {"other port", Frame({kOpHello}), SourceAddress(kServerAddress, kServerPort + 1), false},
      {"not IPv4", Frame({kOpHello}), ipv6, false},
      {"short address buffer", Frame({kOpHello}), ShortSource(), false},
      {"header only", {'Q', 'V', 0, 0, 0, 0}, SourceAddress(), true},
      {"wrong CRC", badCrc, SourceAddress(), true},
      {"wrong magic", badMagic, SourceAddress(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new fixture for each case, because a socket learned in one would hide that the next did
    // not learn it.
    ClientFixture f;
    const Bytes after = f.Receive(c.datagram, c.source);
    EXPECT_EQ(after, c.source);
    EXPECT_TRUE(f.seam.sent.empty());
    EXPECT_EQ(f.core.ServerSocket() != kUnknownSocket, c.learnsSocket);
  }
}

// The frame itself is valid, so the missing source is what stops it. Without an address nothing
// shows that it came from the server, and the socket is not learned either.
TEST(ClientFilter, NullSourceIsIgnored) {
  ClientFixture f;
  const Bytes frame = Frame({kOpHello});
  f.core.ReceiveFilter(kGameSocket, frame.data(), frame.size(), nullptr, 0);
  EXPECT_TRUE(f.seam.sent.empty());
  EXPECT_EQ(f.core.ServerSocket(), kUnknownSocket);
}

// ---- text queue --------------------------------------------------------------------------------

TEST(ClientQueue, EleventhTextIsLostAndTheRestPrintInOrder) {
  ClientFixture f;
  // The queue holds ten texts. The eleventh, '0' + 10 or ':', is the one that must be missing
  // below, which shows that a full queue drops the new text and not the oldest.
  for (int i = 0; i < 11; ++i) f.ReceivePayload({kOpMessage, static_cast<uint8_t>('0' + i)});
  EXPECT_EQ(f.seam.sent.size(), 11u);  // every message is still acknowledged
  const auto printed = RunAndCollect(f, 10);
  ASSERT_EQ(printed.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(printed[i], std::string(1, static_cast<char>('0' + i)));
  EXPECT_TRUE(RunAndCollect(f, 20).empty());
}

// Works on a TextQueue directly, since Add's formatted path is the one with the limit. Flush hands
// over each text and leaves the queue empty.
TEST(ClientQueue, FormattedTextIsCutAt127) {
  TextQueue q;
  q.Add("%s", std::string(300, 'x').c_str());
  std::vector<std::string> out;
  q.Flush([&](const char* t) { out.emplace_back(t); });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 127u);
  EXPECT_EQ(q.Count(), 0u);
}

// ---- console -----------------------------------------------------------------------------------

TEST(ClientConsole, UnknownCommand) {
  ClientFixture f;
  f.core.Command("kick 3");
  f.core.Command("");
  // A null command counts as unknown, like an empty one, and must not be read.
  f.core.Command(nullptr);
  EXPECT_EQ(f.seam.printed, (std::vector<std::string>(3, "Unknown command")));
}

// Sends are 2000 ms apart, and the time-out comes one more interval after the fifth: the last send
// is at 13000, the message at 15000.
TEST(ClientConsole, PlayersRequestTimesOutAfterFiveSends) {
  ClientFixture f;
  f.Receive({'x'});  // learn the socket
  f.core.Command("PLAYERS");
  uint32_t now = 5000;
  std::vector<uint32_t> sendTimes;
  // The 20 second bound merely ends the loop if the time-out never comes. `now` is declared
  // outside so that the moment of the break can be checked afterwards.
  for (; now < 5000 + 20000; now += 100) {
    const size_t before = f.seam.sent.size();
    // Cleared on every pass, so a non-empty list means that this very Run printed the time-out.
    f.seam.printed.clear();
    f.core.Run(now);
    if (f.seam.sent.size() > before) sendTimes.push_back(now);
    if (!f.seam.printed.empty()) break;
  }
  EXPECT_EQ(sendTimes, (std::vector<uint32_t>{5000, 7000, 9000, 11000, 13000}));
  EXPECT_EQ(now, 15000u);
  EXPECT_EQ(f.seam.printed, std::vector<std::string>{"Request timed out"});
  EXPECT_FALSE(f.core.Request().active);
  // A request that has timed out must not start sending again.
  f.core.Run(now + 5000);
  EXPECT_EQ(f.seam.sent.size(), 5u);
}

TEST(ClientConsole, PlayersRequestCountsSendsWithoutSocket) {
  ClientFixture f;
  f.core.Command("players");
  // Attempts count even though there is no socket to send on: five fall due from 0 to 8000 and the
  // sixth Run, at 10000, reports the time-out. Otherwise the request would stay active for ever.
  for (uint32_t now = 0; now <= 10000; now += 2000) f.core.Run(now);
  EXPECT_TRUE(f.seam.sent.empty());
  EXPECT_EQ(f.seam.printed.back(), "Request timed out");
}

TEST(ClientConsole, PlayerListAnswerEndsTheRequestAndPrintsNextRun) {
  ClientFixture f;
  f.Receive({'x'});
  f.core.Command("players");
  // Before the first send the answer is not taken.
  f.ReceivePayload({kOpPlayerList, 'e', 'a', 'r', 'l', 'y'});
  EXPECT_TRUE(f.core.Request().active);
  f.core.Run(100);
  const std::string list = "Players on server:\n[#] [Name] [GUID]";
  Bytes answer = {kOpPlayerList};
  answer.insert(answer.end(), list.begin(), list.end());
  // Receiving the list ends the request at once, while its text waits in the queue for the next
  // Run.
  f.ReceivePayload(answer);
  EXPECT_FALSE(f.core.Request().active);
  EXPECT_EQ(RunAndCollect(f, 200), std::vector<std::string>{list});
  // A second list without a request is ignored.
  f.ReceivePayload(answer);
  EXPECT_TRUE(RunAndCollect(f, 300).empty());
}

TEST(ClientConsole, PlayerListLostToAFullQueueStillEndsTheRequest) {
  ClientFixture f;
  f.Receive({'x'});
  f.core.Command("players");
  f.core.Run(0);
  // Ten messages fill the queue, so the list arrives as the eleventh text and is lost. The request
  // must end all the same, or it would go on asking for a list already delivered.
  for (int i = 0; i < 10; ++i) f.ReceivePayload({kOpMessage, 'm'});
  f.ReceivePayload({kOpPlayerList, 'L'});
  EXPECT_FALSE(f.core.Request().active);
  const auto printed = RunAndCollect(f, 100);
  EXPECT_EQ(printed, std::vector<std::string>(10, "m"));
}

TEST(ClientConsole, NewPlayersCommandRestartsTheRequest) {
  ClientFixture f;
  f.Receive({'x'});
  f.core.Command("players");
  // Runs at 0, 2000, 4000 and 6000 make four sends.
  for (uint32_t now = 0; now <= 6000; now += 2000) f.core.Run(now);
  EXPECT_EQ(f.core.Request().attempts, 4u);
  f.core.Command("players");
  EXPECT_EQ(f.core.Request().attempts, 0u);
  // One millisecond after the fourth send the old interval would still hold this back, so the
  // restart must reset the send time as well as the count. The total becomes five.
  f.core.Run(6001);  // due at once
  EXPECT_EQ(f.core.Request().attempts, 1u);
  EXPECT_EQ(f.seam.sent.size(), 5u);
}

// ---- ModuleRun order and the update flag --------------------------------------------------------

TEST(ClientRun, UpdateFlagStopsChecksAndStepsTheExchange) {
  ClientFixture f;
  f.ReceivePayload(VersionRequest(131));
  ASSERT_TRUE(f.update.wanted);
  EXPECT_EQ(f.update.requiredVersion, 131u);  // what the download must be signed for
  // A memory check that arrives now stays unanswered while the update runs.
  Bytes check(kMemoryCheckRequestSize, 0);
  check[0] = kOpMemoryCheck;
  check[1] = 1;
  f.ReceivePayload(check);
  // Taken after the check has arrived, so the comparisons below see only what Run sends.
  const size_t sentBefore = f.seam.sent.size();
  f.core.Run(500);
  EXPECT_EQ(f.update.advancedAt, std::vector<uint32_t>{500});
  EXPECT_EQ(f.checks.crcCalls, 0);
  EXPECT_EQ(f.seam.sent.size(), sentBefore);
  // Done: the flag drops and the checks run again at the next call.
  f.update.finishOnAdvance = true;
  f.core.Run(600);
  EXPECT_FALSE(f.update.wanted);
  f.core.Run(700);
  // The check that came during the update was kept, not dropped: it is answered now without the
  // server sending it again.
  EXPECT_EQ(f.checks.crcCalls, 1);
  EXPECT_EQ(f.seam.sent.size(), sentBefore + 1);
}

TEST(ClientRun, UpdatedExchangeMakesRunReturnFalseAfterPrintingTheQueue) {
  ClientFixture f;
  f.ReceivePayload(VersionRequest(129));
  // Makes Advance return false, which Run passes on as its own result. The queue has to be printed
  // even in that last call, or the player would not see why the module restarts.
  f.update.restartOnAdvance = true;
  f.seam.printed.clear();
  EXPECT_FALSE(f.core.Run(10));
  EXPECT_EQ(f.seam.printed, std::vector<std::string>{"Server requiring client version 1.129. Updating..."});
}

TEST(ClientRun, NoExchangeWithoutTheFlag) {
  ClientFixture f;
  f.ReceivePayload(VersionRequest(130));
  // Twenty calls over 95 seconds, to show that time alone never starts the exchange when the
  // versions match.
  for (uint32_t now = 0; now < 100000; now += 5000) EXPECT_TRUE(f.core.Run(now));
  EXPECT_TRUE(f.update.advancedAt.empty());
}

}  // namespace
}  // namespace tovrel::client::testing
