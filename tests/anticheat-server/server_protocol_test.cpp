// The per-player protocol: state walk, resends and time-outs, answers of the wrong length, the
// receive filter, side channels, the master schedule's hold on requests.
#include <gtest/gtest.h>

#include "frame/byte_reader.h"
#include "server_fakes.h"

namespace tovrel::server {
namespace {

using testing::Frame;
using testing::ServerFixture;
using Bytes = std::vector<uint8_t>;

// Drives ServerCore through its questions and answers and checks the frames sent, the state
// reached and the kicks. A test joins a player, lets GameTraffic teach the core the socket, then
// alternates Step, which runs the core and collects what it sent, with Answer, which feeds a reply
// through the receive filter. An answer changes the state at once, but questions, resends and
// kicks wait for a run. StateOf and Player take a slot, while Join, Step and Answer take a player
// number, so a lone player 3 is found in slot 0.
constexpr uint32_t kRequired = 130;
// What a 16-byte IPv4 socket address looks like after the filter has blanked it; comparing with it
// shows that the module kept the frame.
const Bytes kAllZeroSource(16, 0);

class ProtocolTest : public ::testing::Test {
 protected:
  ServerFixture f;
  void SetUp() override { f.master.data.requiredClientVersion = kRequired; }

  // Runs one ModuleRun and returns what player `id` was sent.
  std::vector<Bytes> Step(uint32_t id, uint32_t advanceMs = 0) {
    // The clock moves before the run, so Step(1, 1999) runs the core 1999 ms after the previous
    // step. With the default of 0, a new question can go out but no resend falls due.
    f.Advance(advanceMs);
    EXPECT_TRUE(f.Run());
    return f.TakeSent(id);
  }
  void AddCheckEntry(uint32_t offset, uint32_t length, uint32_t crc) {
    // Appends one 13-byte entry: a zero byte, then offset, length and crc at bytes 1, 5 and 9.
    auto& slot = f.master.data.checkEntries[f.master.data.checkEntryCount++];
    slot[0] = 0;
    StoreU32(slot + 1, offset);
    StoreU32(slot + 5, length);
    StoreU32(slot + 9, crc);
  }
  // Walks player `id` from Hello to the given state (with the variant flag on).
  void WalkTo(uint32_t id, PlayerState target, const char* identity = "id") {
    // Each stage ends with a Step, so on return the question of the reached state has been sent
    // and is open. Without that step the next answer would be dropped as unasked.
    f.Join(id, "Walker", identity);
    f.GameTraffic(id);
    Step(id);
    if (target == PlayerState::Hello) return;
    f.Answer(id, {0, 0});
    Step(id);
    if (target == PlayerState::VersionCheck) return;
    f.Answer(id, {1, 1});
    Step(id);
    if (target == PlayerState::GuidSent) return;
    // A player without identity goes from the version answer straight to BuildQuery, so there is
    // no GUID question to acknowledge. With a null identity, a target of GuidSent therefore
    // returns with the player already in BuildQuery.
    if (identity) {
      f.Answer(id, {2});
      Step(id);
    }
    if (target == PlayerState::BuildQuery) return;
    f.Answer(id, {3, 1});
    Step(id);
  }
};

TEST_F(ProtocolTest, WalksHelloVersionGuidBuildToChecking) {
  AddCheckEntry(0x100, 64, 0x12345678);
  f.Join(0, "Alice", "player-one");
  EXPECT_EQ(f.seam.printed.back(), "Player #0 Alice (10.0.0.1:27000) - 0002fb1ca5754d9fcc07f4a7d833d9e8");
  f.GameTraffic(0);

  EXPECT_EQ(Step(0), (std::vector<Bytes>{{0}}));
  f.Answer(0, {0, 0});
  EXPECT_EQ(f.StateOf(0), PlayerState::VersionCheck);
  // The required version follows the opcode as four bytes, low byte first: 130 becomes 130, 0, 0,
  // 0.
  EXPECT_EQ(Step(0), (std::vector<Bytes>{{1, 130, 0, 0, 0}}));
  f.Answer(0, {1, 1});
  EXPECT_EQ(f.StateOf(0), PlayerState::GuidSent);
  // Opcode 2 and the 16 raw GUID bytes, the same value that the join line prints as 32 hex digits.
  const Bytes guidRequest = {2,    0x00, 0x02, 0xfb, 0x1c, 0xa5, 0x75, 0x4d, 0x9f,
                             0xcc, 0x07, 0xf4, 0xa7, 0xd8, 0x33, 0xd9, 0xe8};
  EXPECT_EQ(Step(0), (std::vector<Bytes>{guidRequest}));
  f.Answer(0, {2});
  EXPECT_EQ(f.StateOf(0), PlayerState::BuildQuery);
  EXPECT_EQ(Step(0), (std::vector<Bytes>{{3}}));
  f.Answer(0, {3, 1});
  EXPECT_EQ(f.StateOf(0), PlayerState::Checking);
  const auto check = Step(0);
  ASSERT_EQ(check.size(), 1u);
  // Opcode and counter take two bytes, which leaves 13, the size of the one check entry added
  // above.
  ASSERT_EQ(check[0].size(), 15u);
  EXPECT_EQ(check[0][0], 4);
  EXPECT_EQ(check[0][1], 1);  // the first check counter
  EXPECT_TRUE(f.seam.kicks.empty());
}

TEST_F(ProtocolTest, PlayerWithoutIdentityIsAskedForTheBuildAfterTheVersion) {
  f.Join(3, "NoId");
  // The printed number is the slot, 0, while the address comes from player number 3.
  EXPECT_EQ(f.seam.printed.back(), "Player #0 NoId (10.0.0.4:27003)");
  f.GameTraffic(3);
  Step(3);
  f.Answer(3, {0, 0});
  Step(3);
  f.Answer(3, {1, 1});
  EXPECT_EQ(f.StateOf(0), PlayerState::BuildQuery);
  EXPECT_EQ(Step(3), (std::vector<Bytes>{{3}}));
}

TEST_F(ProtocolTest, ResendsEvery2000MsAndKicksAfterFifteenSends) {
  f.Join(1, "Silent", "x");
  f.GameTraffic(1);
  size_t sends = Step(1).size();
  for (int i = 1; i < 15; ++i) {
    // Stopping at 1999 ms and then adding 1 pins the interval from both sides: a resend at 1999
    // fails here, and one later than 2000 leaves the count below 15.
    EXPECT_TRUE(Step(1, 1999).empty());  // not due yet
    sends += Step(1, 1).size();
  }
  EXPECT_EQ(sends, 15u);
  Step(1, 1999);
  EXPECT_TRUE(f.seam.kicks.empty());
  Step(1, 1);  // the 16th due time, 30 s after the first send
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0], std::make_pair(1u, std::string("Client not responding")));
  EXPECT_EQ(f.StateOf(0), PlayerState::Free);
}

TEST_F(ProtocolTest, PlayerWhoseAddressNeverSendsIsKickedAfterFifteenDueSends) {
  // There is no GameTraffic call, so the core never learns a socket. The due sends count as
  // attempts all the same; otherwise such a player could hold a slot forever.
  f.Join(1, "Ghost");
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(Step(1, 2000).empty());  // socket unknown: nothing goes out
  EXPECT_TRUE(f.seam.kicks.empty());
  Step(1, 2000);
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0].second, "Client not responding");
}

TEST_F(ProtocolTest, WrongAnswersKickWithTheirReasonAtTheNextRun) {
  struct Case {
    PlayerState at;
    Bytes answer;
    const char* reason;
  } cases[] = {
      {PlayerState::Hello, {0, 0, 0}, "Bad Packet"},
      {PlayerState::Hello, {0}, "Bad Packet"},
      {PlayerState::VersionCheck, {1, 1, 0}, "Bad Packet"},
      {PlayerState::GuidSent, {2, 0}, "Bad Packet"},
      {PlayerState::BuildQuery, {3, 0}, "Unknown Game Version"},
      {PlayerState::BuildQuery, {3, 2}, "Bad Packet"},
      {PlayerState::BuildQuery, {3}, "Bad Packet"},
  };
  // Numbers start at 1 while slots start at 0, so a kick that reported the slot instead of the
  // player number would fail the comparison.
  uint32_t id = 0;
  for (const auto& c : cases) {
    ++id;
    WalkTo(id, c.at);
    const size_t slot = id - 1;
    ASSERT_EQ(f.StateOf(slot), c.at);
    f.seam.kicks.clear();
    f.Answer(id, c.answer);
    EXPECT_TRUE(f.seam.kicks.empty()) << c.reason;  // deferred to ModuleRun
    // Time stands still in this test, so the placeholders of earlier cases never time out and the
    // only kick is the one for this answer.
    Step(id);
    ASSERT_EQ(f.seam.kicks.size(), 1u) << c.reason;
    EXPECT_EQ(f.seam.kicks[0], std::make_pair(id, std::string(c.reason)));
    EXPECT_EQ(f.StateOf(slot), PlayerState::Free);
    f.Join(id, "Placeholder");  // keep the slot taken so the next case gets the next one
  }
}

TEST_F(ProtocolTest, UnexpectedOrUnaskedAnswersAreDroppedSilently) {
  WalkTo(2, PlayerState::VersionCheck);
  f.Answer(2, {0, 0});     // answer to the old question
  f.Answer(2, {3, 1});     // a question never asked
  f.Answer(2, {9});        // unknown opcode
  f.Answer(2, {6});        // message answer without a message
  f.Answer(2, {5});        // detection-list answer without a list
  // Bad answers are punished at a run, so the checks below would prove nothing without this one.
  Step(2);
  EXPECT_TRUE(f.seam.kicks.empty());
  EXPECT_EQ(f.StateOf(0), PlayerState::VersionCheck);
}

TEST_F(ProtocolTest, NotUpToDateWaits150SecondsThenFailedToUpdate) {
  WalkTo(4, PlayerState::VersionCheck);
  f.Answer(4, {1, 0});
  EXPECT_EQ(f.StateOf(0), PlayerState::AwaitingUpdate);
  f.Answer(4, {1, 0});  // nothing outstanding yet: ignored
  // No resend goes out during the wait, although far more than 2000 ms have passed. One more
  // millisecond completes the 150000 and the version is asked again.
  EXPECT_TRUE(Step(4, 149999).empty());
  EXPECT_EQ(Step(4, 1), (std::vector<Bytes>{{1, 130, 0, 0, 0}}));
  // The same answer that started the wait now ends in a kick: a player gets one waiting period,
  // not a new one for each refusal.
  f.Answer(4, {1, 0});
  Step(4);
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0].second, "Failed to update");
}

TEST_F(ProtocolTest, UpToDateAfterWaitingMovesOn) {
  // Without an identity the accepted version leads to BuildQuery; with one it would lead to
  // GuidSent.
  WalkTo(4, PlayerState::VersionCheck, nullptr);
  f.Answer(4, {1, 0});
  Step(4, 150000);
  f.Answer(4, {1, 1});
  EXPECT_EQ(f.StateOf(0), PlayerState::BuildQuery);
}

TEST_F(ProtocolTest, VariantOtherThanNoneKeepsPlayersInBuildQuery) {
  // The variant is compared exactly, so a capital letter, a trailing space or an empty name
  // already turns the flag off.
  for (const char* variant : {"None", "none ", "", "ctf"}) {
    ServerFixture g(variant);
    EXPECT_FALSE(g.core.VariantFlag()) << variant;
  }
  ServerFixture g("ctf");
  g.master.data.requiredClientVersion = kRequired;
  // A detection and a client message give the side channels something to send, so the loop below
  // can tell a held build question from a core that has gone silent.
  g.master.data.detectionCount = 1;
  g.master.data.detections[0].length = 0;
  std::memcpy(g.master.data.clientMessage, "hello", 6);
  g.Join(0, "Var", nullptr);
  g.GameTraffic(0);
  g.Run();
  g.Answer(0, {0, 0});
  g.Advance(1);
  g.Run();
  g.Answer(0, {1, 1});
  ASSERT_EQ(g.StateOf(0), PlayerState::BuildQuery);
  g.TakeSent(0);
  std::vector<uint8_t> opcodes;
  // 40 steps of 2 s make 80 s, well past the 30 s after which an unanswered main question kicks.
  // Staying without a kick shows that the build question is neither sent nor counted while the
  // flag is off.
  for (int i = 0; i < 40; ++i) {
    g.Advance(2000);
    g.Run();
    for (auto& p : g.TakeSent(0)) {
      opcodes.push_back(p[0]);
      g.Answer(0, {p[0]});  // acknowledge detection list and message
    }
  }
  EXPECT_EQ(g.StateOf(0), PlayerState::BuildQuery);
  EXPECT_TRUE(g.seam.kicks.empty());
  EXPECT_NE(std::find(opcodes.begin(), opcodes.end(), 5), opcodes.end());
  for (uint8_t op : opcodes) EXPECT_TRUE(op == 5 || op == 6) << int(op);
  EXPECT_TRUE(ServerFixture("none").core.VariantFlag());
}

TEST_F(ProtocolTest, The129thPlayerIsIgnoredAndAReusedNumberResetsItsSlot) {
  for (uint32_t id = 0; id < 128; ++id) f.Join(id, "P");
  const size_t printedBefore = f.seam.printed.size();
  f.Join(500, "Extra");
  // A join into a full table changes nothing and prints nothing, so the number of printed lines
  // serves as the check.
  EXPECT_EQ(f.seam.printed.size(), printedBefore);
  for (size_t s = 0; s < 128; ++s) EXPECT_NE(f.core.Player(s).playerId, 500u);

  f.GameTraffic(7);
  Step(7);
  f.Answer(7, {0, 0});
  ASSERT_EQ(f.StateOf(7), PlayerState::VersionCheck);
  // Joining again under a number still in the table reuses its slot and starts over: the state
  // returns to Hello and the learned socket is forgotten.
  f.Join(7, "Again");
  EXPECT_EQ(f.StateOf(7), PlayerState::Hello);
  EXPECT_EQ(f.core.Player(7).socket, kUnknownSocket);
  EXPECT_EQ(f.seam.printed.back(), "Player #7 Again (10.0.0.8:27007)");

  f.core.PlayerLeft(7);
  EXPECT_EQ(f.StateOf(7), PlayerState::Free);
  f.core.PlayerLeft(7);  // unknown number: nothing happens
  // The endpoint left with the player: its frames are the game's business again.
  const auto gone = f.Answer(7, {0, 0});
  EXPECT_EQ(gone, testing::SocketAddressBytes(ServerFixture::AddrOf(7), ServerFixture::PortOf(7)));
  f.Join(500, "Late");
  EXPECT_EQ(f.core.Player(7).playerId, 500u);  // the first free slot
  // The slot now answers to its new player's endpoint only.
  EXPECT_EQ(f.Answer(7, {0, 0}), testing::SocketAddressBytes(ServerFixture::AddrOf(7), ServerFixture::PortOf(7)));
  EXPECT_EQ(f.Answer(500, {9, 9}), kAllZeroSource);
}

TEST_F(ProtocolTest, ReceiveFilterBlanksModuleFramesAndLeavesGameTrafficAlone) {
  f.Join(0, "A");
  // Game datagram from the player: untouched, but the socket is learned.
  auto from = f.Receive(0, {0x51, 0x56, 1, 2, 3, 4, 5});
  EXPECT_EQ(from, testing::SocketAddressBytes(ServerFixture::AddrOf(0), ServerFixture::PortOf(0)));
  EXPECT_EQ(f.core.Player(0).socket, ServerFixture::kSocket);
  // Valid frame from the player: handled, source blanked.
  Step(0);
  EXPECT_EQ(f.Answer(0, {0, 0}), kAllZeroSource);
  EXPECT_EQ(f.StateOf(0), PlayerState::VersionCheck);
  // Valid frame that answers nothing: still blanked.
  EXPECT_EQ(f.Answer(0, {9, 9}), kAllZeroSource);
  // Valid frame from an address that belongs to no player: unchanged.
  auto stranger = testing::SocketAddressBytes(testing::Ip(8, 8, 8, 8), testing::Port(1));
  const auto before = stranger;
  const auto frame = Frame({0, 0});
  f.core.ReceiveFilter(5, frame.data(), frame.size(), stranger.data(), stranger.size());
  EXPECT_EQ(stranger, before);
  // No source buffer, or one too small for an IPv4 address: nothing happens.
  f.core.ReceiveFilter(5, frame.data(), frame.size(), nullptr, 0);
  auto small = testing::SocketAddressBytes(ServerFixture::AddrOf(0), ServerFixture::PortOf(0));
  // The size argument decides, not the real buffer. Had the filter read the address anyway, it
  // would have replaced the learned socket 77 with 9.
  f.core.ReceiveFilter(9, frame.data(), frame.size(), small.data(), 8);
  EXPECT_EQ(f.core.Player(0).socket, ServerFixture::kSocket);
}

TEST_F(ProtocolTest, PendingKickStopsHandlingButStillBlanks) {
  f.seam.files["ipbans.txt"] = "10.0.0.1\n";
  // Must come before the join, which checks only the bans already loaded.
  f.Run();  // loads the bans
  f.Join(0, "Banned");
  EXPECT_TRUE(f.core.Player(0).KickPending());
  EXPECT_EQ(f.Answer(0, {10}), kAllZeroSource);
  EXPECT_TRUE(f.TakeSent(0).empty());  // not even the player list
  Step(0);
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0].second, "IP Ban");
}

// A player with identity bytes has a GUID whatever the hash does; when the hash fails the GUID
// cannot be checked against the bans, so the player is kicked instead of skipping the GUID steps.
TEST_F(ProtocolTest, PlayerWhoseGuidCannotBeComputedIsKickedNotLetInUnchecked) {
  // Set before the join, because the GUID is computed there.
  f.seam.hashFails = true;
  f.Join(0, "Nohash", "identity");
  EXPECT_TRUE(f.core.Player(0).hasGuid);
  EXPECT_TRUE(f.core.Player(0).KickPending());
  EXPECT_EQ(f.seam.printed, (std::vector<std::string>{"Player #0 Nohash (10.0.0.1:27000)",
                                                      "Failed to compute the GUID of player #0"}));
  f.GameTraffic(0);
  Step(0);
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0].second, "GUID check failed");

  // An identity of no bytes is still an identity: its GUID is asked for (the kick freed slot 0).
  f.seam.hashFails = false;
  // The pointer is not null although the length is 0, and hasGuid follows the pointer. The player
  // takes slot 0 again under number 1.
  f.Join(1, "Empty", "");
  EXPECT_EQ(f.core.Player(0).playerId, 1u);
  EXPECT_TRUE(f.core.Player(0).hasGuid);
  EXPECT_FALSE(f.core.Player(0).KickPending());
}

TEST_F(ProtocolTest, PlayerListRequestIsAnsweredInEveryState) {
  f.Join(0, "Alice");
  f.GameTraffic(0);
  // The list is sent from inside the receive filter: no run happens between this answer and
  // TakeSent.
  f.Answer(0, {10});
  const auto sent = f.TakeSent(0);
  ASSERT_EQ(sent.size(), 1u);
  const std::string text(sent[0].begin() + 1, sent[0].end());
  EXPECT_EQ(sent[0][0], 10);
  EXPECT_EQ(text,
            "Players on server:\n[#] [Name] [GUID]\n------------------------------\n0 Alice -\n(1 players in total)");
  f.Answer(0, {10, 0});  // wrong length: not a list request, nothing asked with opcode 10
  EXPECT_TRUE(f.TakeSent(0).empty());
}

TEST_F(ProtocolTest, NoRequestsAndNoTimeOutsWhileTheMasterExchangeIsDueOrRunning) {
  f.Join(0, "Waiting", "x");
  f.GameTraffic(0);
  f.master.idle = false;
  // 60 steps of 2 s are 120 s, four times the limit for a silent player, so a time-out that kept
  // counting during the hold would show up as a kick.
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(Step(0, 2000).empty());
  EXPECT_TRUE(f.seam.kicks.empty());
  EXPECT_TRUE(f.master.lastPresent);
  f.master.idle = true;
  EXPECT_EQ(Step(0), (std::vector<Bytes>{{0}}));
  // The first question after the hold is attempt 1: the two minutes before it used up none of the
  // 15 sends.
  EXPECT_EQ(f.core.Player(0).main.attempts, 1u);
}

TEST_F(ProtocolTest, PresenceReachesTheMasterSchedule) {
  f.Run();
  EXPECT_FALSE(f.master.lastPresent);
  f.Join(0, "A");
  f.Run();
  EXPECT_TRUE(f.master.lastPresent);
}

TEST_F(ProtocolTest, NewRequiredClientVersionSendsPlayersPastHelloBackToVersionCheck) {
  WalkTo(0, PlayerState::BuildQuery);
  // Set by hand so that the reset can be seen: going back to the version check must also discard a
  // report still pending.
  f.core.MutablePlayer(0).pendingReport = 3;
  f.Join(1, "Fresh");
  f.core.SetRequiredClientVersion(131);
  EXPECT_EQ(f.StateOf(0), PlayerState::VersionCheck);
  EXPECT_EQ(f.core.Player(0).pendingReport, 0);
  EXPECT_EQ(f.StateOf(1), PlayerState::Hello);
  // The question goes out without any time passing and carries 131, so the return to VersionCheck
  // makes it due at once.
  EXPECT_EQ(Step(0), (std::vector<Bytes>{{1, 131, 0, 0, 0}}));
}

TEST_F(ProtocolTest, DetectionListIsRelayedWithoutTheKindByteAndRepeatsAfterFiveMinutes) {
  auto& d = f.master.data;
  d.detectionCount = 2;
  const uint8_t head0[12] = {7, 0, 5, 1, 0xAA, 0xBB, 0xCC, 0xDD, 3, 0, 0, 0};
  std::memcpy(d.detections[0].head, head0, 12);
  d.detections[0].length = 3;
  std::memcpy(d.detections[0].data, "abc", 3);
  const uint8_t head1[12] = {8, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(d.detections[1].head, head1, 12);
  d.detections[1].length = 0;
  WalkTo(0, PlayerState::BuildQuery, nullptr);
  // The list went out with the build query.
  f.master.data.detectionCount = 2;
  f.TakeSent(0);
  // The list is still unanswered, so 2000 ms later it is sent again and can be captured here.
  auto sent = Step(0, 2000);
  Bytes list;
  for (auto& p : sent) if (p[0] == 5) list = p;
  // Byte 2 of each 12-byte head, 5 and 6 here, is left out. That gives 1 opcode byte, 11 + 3 for
  // the first entry and 11 + 0 for the second, 26 in total.
  const Bytes expected = {5, 7, 0, 1, 0xAA, 0xBB, 0xCC, 0xDD, 3, 0, 0, 0, 'a', 'b', 'c',
                          8, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(list, expected);
  f.Answer(0, {5});
  EXPECT_EQ(f.core.Player(0).detectionList.attempts, 0u);
  // 149 steps of 2 s are 298 s, just short of five minutes, so an acknowledged list must not
  // appear again in this loop.
  for (int i = 0; i < 149; ++i) {
    for (auto& p : Step(0, 2000)) EXPECT_NE(p[0], 5);
    f.Answer(0, {3, 1});
  }
}

TEST_F(ProtocolTest, UnansweredDetectionListKicksAfterFiveSends) {
  f.master.data.detectionCount = 1;
  WalkTo(0, PlayerState::BuildQuery, nullptr);
  f.Answer(0, {3, 1});  // main request answered; the list stays unanswered
  // The walk already sent the list once, so these four steps bring it to five sends. The next due
  // time kicks instead of sending a sixth.
  for (int i = 0; i < 4; ++i) Step(0, 2000);
  EXPECT_TRUE(f.seam.kicks.empty());
  EXPECT_EQ(f.core.Player(0).detectionList.attempts, 5u);
  Step(0, 2000);
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0].second, "Client not responding");
}

TEST_F(ProtocolTest, DetectionListAnswerOfTheWrongLengthIsABadPacket) {
  f.master.data.detectionCount = 1;
  WalkTo(0, PlayerState::BuildQuery, nullptr);
  // With a list outstanding, a wrong length is a bad packet; with none outstanding, an answer with
  // opcode 5 is simply dropped.
  f.Answer(0, {5, 0});
  Step(0);
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0].second, "Bad Packet");
}

TEST_F(ProtocolTest, HourlyBroadcastPrintsTheServerMessageAndSendsTheClientMessage) {
  std::memcpy(f.master.data.serverMessage, "Welcome", 8);
  std::memcpy(f.master.data.clientMessage, "Play fair", 10);
  WalkTo(0, PlayerState::BuildQuery, nullptr);  // the first run broadcast before anyone joined
  EXPECT_EQ(std::count(f.seam.printed.begin(), f.seam.printed.end(), "Welcome"), 1);
  // The walk took several runs but printed the message once. Moving the clock by one full period
  // raises the count to 2.
  f.Advance(kBroadcastMs);
  auto sent = Step(0);
  EXPECT_EQ(std::count(f.seam.printed.begin(), f.seam.printed.end(), "Welcome"), 2);
  const Bytes message = {6, 'P', 'l', 'a', 'y', ' ', 'f', 'a', 'i', 'r'};
  EXPECT_NE(std::find(sent.begin(), sent.end(), message), sent.end());
  f.Answer(0, {6, 1});  // wrong length
  Step(0);
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0].second, "Bad Packet");
}

TEST_F(ProtocolTest, AcknowledgedMessageStopsAndAnUnansweredOneKicksAfterFiveSends) {
  std::memcpy(f.master.data.clientMessage, "Hi", 3);
  WalkTo(0, PlayerState::BuildQuery, nullptr);
  WalkTo(1, PlayerState::BuildQuery, nullptr);
  f.Advance(kBroadcastMs);
  // A plain run instead of Step keeps the two players equal: both get the message here, and
  // nothing is taken from the record yet.
  f.Run();
  f.Answer(0, {6});
  EXPECT_EQ(f.core.Player(0).message.length, 0u);
  for (int i = 0; i < 5; ++i) {
    // Answers the build question for both players, so the message is the only thing left that can
    // time out.
    f.Answer(0, {3, 1});
    f.Answer(1, {3, 1});
    // A step runs the core for both players. The run above was the first send, four of these steps
    // make it five, and the fifth step kicks player 1.
    Step(0, 2000);
  }
  ASSERT_EQ(f.seam.kicks.size(), 1u);
  EXPECT_EQ(f.seam.kicks[0], std::make_pair(1u, std::string("Client not responding")));
}

TEST_F(ProtocolTest, DeferredLogIsPrintedAtTheNextRun) {
  // Adding to the log prints nothing by itself; the text waits in the log until the run below.
  f.core.Log().Add("Failed to allocate packet buffer");
  f.Run();
  EXPECT_EQ(f.seam.printed.back(), "Failed to allocate packet buffer");
}

TEST_F(ProtocolTest, KickFreesTheSlotBeforeTheHostHearsOfIt) {
  struct ReentrantSeam : testing::FakeSeam {
    ServerCore* core = nullptr;
    bool wasFree = false;
    void Kick(uint32_t id, const char* reason) override {
      wasFree = core->Player(0).state == PlayerState::Free;
      // Re-enters the core in the middle of its own run. This does no harm because the slot is
      // already free, so the number is unknown and the call does nothing.
      core->PlayerLeft(id);  // a host that also reports the departure
      FakeSeam::Kick(id, reason);
    }
  } seam;
  testing::FakeMaster master;
  ServerCore core(seam, master);
  // Set after construction because each side needs the other: the core takes the seam by
  // reference, and the seam calls back into the core.
  seam.core = &core;
  core.Reset("none");
  core.PlayerJoined(1, 1, 1, "K", nullptr, 0);
  // Makes 17 runs, one more than the 16 due times that lead to the kick, so a second kick for the
  // same player would also be caught.
  for (uint32_t t = 0; t <= 32000; t += 2000) core.Run(t);
  ASSERT_EQ(seam.kicks.size(), 1u);
  EXPECT_TRUE(seam.wasFree);
}

}  // namespace
}  // namespace tovrel::server
