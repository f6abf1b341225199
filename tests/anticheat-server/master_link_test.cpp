// The server core wired to the real master exchange and reporter over a scripted connection:
// players wait for the exchange, the announced client version reaches them, reports carry the
// player's fields.
#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "server/module/master_link.h"
#include "server_fakes.h"
#include "tovrel/master/master_settings.h"

namespace tovrel::server {
namespace {

using testing::ServerFixture;
using Bytes = std::vector<uint8_t>;

// Every connection is accepted at once; what the master says is queued per connection.
class ScriptedIo : public master::MasterIo {
 public:
  // OpenTcpSocket takes one script off the front for each socket it opens. Once the scripts run
  // out, later sockets have nothing to read.
  std::deque<Bytes> answers;           // one script per exchange connection, in order
  std::map<master::SocketId, Bytes> in;  // what each socket still has to read
  std::map<master::SocketId, Bytes> out;
  master::SocketId next = 10;
  bool resolvable = true;

  // The connection's clock stands still, so no time passes for code that reads it here; the tests
  // move time only through the value given to core.Run.
  uint32_t NowMs() override { return 0; }
  bool ResolveIpv4(const char*, uint32_t* a) override {
    *a = 0x0100007f;
    return resolvable;
  }
  bool OpenTcpSocket(master::SocketId* s) override {
    *s = next++;
    if (!answers.empty()) {
      in[*s] = answers.front();
      answers.pop_front();
    }
    return true;
  }
  bool SetNonBlocking(master::SocketId) override { return true; }
  // A connect is first reported as in progress and succeeds at the next poll, so the link has to
  // go through its polling step.
  master::ConnectStart StartConnect(master::SocketId, uint32_t, uint16_t) override {
    return master::ConnectStart::InProgress;
  }
  master::ConnectPoll PollConnected(master::SocketId) override { return master::ConnectPoll::Connected; }
  long Send(master::SocketId s, const uint8_t* d, size_t n) override {
    // Sends are appended per socket, so a message written in several pieces still ends up as one
    // byte string.
    out[s].insert(out[s].end(), d, d + n);
    return static_cast<long>(n);
  }
  long Recv(master::SocketId s, uint8_t* b, size_t cap) override {
    Bytes& q = in[s];
    // A drained socket reports "would block" rather than 0, so the master never appears to close
    // the connection.
    if (q.empty()) return master::kIoWouldBlock;
    // At most cap bytes are handed out and the rest stay queued, so a reader with a small buffer
    // gets the script over several calls.
    const size_t n = q.size() < cap ? q.size() : cap;
    std::copy(q.begin(), q.begin() + static_cast<long>(n), b);
    q.erase(q.begin(), q.begin() + static_cast<long>(n));
    return static_cast<long>(n);
  }
  bool CloseSocket(master::SocketId) override { return true; }
  bool ModulePath(std::string* p) override {
    *p = "/nonexistent/TovrelServer.dll";
    return true;
  }
  bool CreateUpdateFile(const std::string&, master::FileId*) override { return false; }
  bool WriteUpdateFile(master::FileId, const uint8_t*, size_t) override { return false; }
  bool CloseUpdateFile(master::FileId) override { return true; }
  bool DeleteUpdateFile(const std::string&) override { return true; }
  bool VerifyUpdate(const uint8_t*, size_t, crypto::UpdateIdentity*) override { return false; }
  bool StoreUpdateFile(master::FileId, const std::string&, const std::string&) override { return false; }
  bool ReadSmallFile(const std::string&, size_t, std::string*) override { return false; }
};

// Version 69 (ours), the required client version, empty messages, no check entries, no detections.
Bytes DataExchange(uint32_t clientVersion) {
  // Two little-endian 32-bit numbers come first, followed by zeros. Only the low 16 bits of
  // clientVersion are written: 130 becomes 130, 0, 0, 0.
  return {69, 0, 0, 0, static_cast<uint8_t>(clientVersion), static_cast<uint8_t>(clientVersion >> 8), 0, 0,
          0, 0, 0, 0};
}

// The context must be the FakeSeam pointer that was given to MasterLink together with this
// function, because the cast back from void* is unchecked.
void PrintTo(void* context, const char* text) { static_cast<testing::FakeSeam*>(context)->Print(text); }

class MasterLinkTest : public ::testing::Test {
 protected:
  // Declaration order matters: seam, io and endpoint are passed to link, and link is passed to
  // core, so each must be constructed before its user.
  testing::FakeSeam seam;
  ScriptedIo io;
  master::MasterEndpoint endpoint{"master.test", 2313};
  MasterLink link{io, endpoint, &PrintTo, &seam, seam};
  ServerCore core{seam, link};
  uint32_t now = 5000;

  void SetUp() override {
    // The link and the core need each other. The core gets the link in its constructor, so the
    // link can learn of the core only afterwards, and before the first Run.
    link.Attach(&core);
    core.Reset("none");
  }
  // Returns the payloads sent to one address, then forgets everything sent, to other addresses
  // too. A second call therefore sees only what was sent after the first.
  std::vector<Bytes> SentTo(uint32_t addressNet) {
    std::vector<Bytes> out;
    for (auto& f : seam.sent) if (f.addressNet == addressNet) out.push_back(f.payload);
    seam.sent.clear();
    return out;
  }
  // Delivers the answer as a framed datagram from the player's address, through the same filter
  // that sees game traffic.
  void Answer(uint32_t id, const Bytes& payload) {
    auto from = testing::SocketAddressBytes(ServerFixture::AddrOf(id), ServerFixture::PortOf(id));
    auto frame = testing::Frame(payload);
    core.ReceiveFilter(7, frame.data(), frame.size(), from.data(), from.size());
  }
};

TEST_F(MasterLinkTest, PlayersWaitForTheExchangeAndGetTheAnnouncedVersion) {
  io.answers = {DataExchange(130), DataExchange(131)};
  core.PlayerJoined(1, ServerFixture::AddrOf(1), ServerFixture::PortOf(1), "Ann", nullptr, 0);
  Answer(1, {9});  // learn the socket
  core.Run(now);   // exchange due and run to its end; nobody was asked meanwhile
  EXPECT_TRUE(link.Idle());
  EXPECT_EQ(link.Data().requiredClientVersion, 130u);
  EXPECT_TRUE(SentTo(ServerFixture::AddrOf(1)).empty());
  core.Run(now += 10);
  // The first request is the bare opcode 0. Only after its answer does the core ask for the
  // version, as opcode 1 and a little-endian 32-bit number.
  EXPECT_EQ(SentTo(ServerFixture::AddrOf(1)), (std::vector<Bytes>{{0}}));
  Answer(1, {0, 0});
  core.Run(now += 10);
  EXPECT_EQ(SentTo(ServerFixture::AddrOf(1)), (std::vector<Bytes>{{1, 130, 0, 0, 0}}));
  Answer(1, {1, 1});
  ASSERT_EQ(core.Player(0).state, PlayerState::BuildQuery);

  // 115 s later the next exchange announces 131: the player is asked the version again.
  core.Run(now += 115000);
  // The run at 120020 only does the exchange and puts the player back from BuildQuery to
  // VersionCheck. The new question goes out in the next run, 10 ms later.
  EXPECT_EQ(link.Data().requiredClientVersion, 131u);
  EXPECT_EQ(core.Player(0).state, PlayerState::VersionCheck);
  core.Run(now += 10);
  EXPECT_EQ(SentTo(ServerFixture::AddrOf(1)), (std::vector<Bytes>{{1, 131, 0, 0, 0}}));
  EXPECT_TRUE(seam.kicks.empty());
}

TEST_F(MasterLinkTest, UnreachableMasterKeepsPlayersWaitingWithoutKicks) {
  io.resolvable = false;
  core.PlayerJoined(1, ServerFixture::AddrOf(1), ServerFixture::PortOf(1), "Ann", nullptr, 0);
  Answer(1, {9});
  // Each step of 115 s makes one new attempt due, so five runs print five failures. The link never
  // becomes idle, and without a finished exchange the player is neither asked anything nor kicked
  // for silence.
  for (int i = 0; i < 5; ++i) core.Run(now += 115000);
  EXPECT_FALSE(link.Idle());
  EXPECT_TRUE(SentTo(ServerFixture::AddrOf(1)).empty());
  EXPECT_TRUE(seam.kicks.empty());
  EXPECT_EQ(std::count(seam.printed.begin(), seam.printed.end(), "Update attempt failed"), 5);
}

TEST_F(MasterLinkTest, ReportCarriesThePlayerEvenAfterTheHostDroppedIt) {
  io.answers = {DataExchange(130)};
  std::string name = "Mallory";
  core.PlayerJoined(1, ServerFixture::AddrOf(1), ServerFixture::PortOf(1), name.c_str(), nullptr, 0);
  Answer(1, {9});
  // pendingReport holds the detection number plus one, which leaves 0 to mean that nothing waits;
  // it reads -1 after the report has been sent.
  core.MutablePlayer(0).pendingReport = 8;  // detection 7 waits
  core.PlayerLeft(1);
  // The new text has the same length, so it overwrites the characters in place. A slot that had
  // kept only the pointer would now report "xxxxxxx".
  name.assign("xxxxxxx");  // the host's text is gone
  core.Run(now);
  ASSERT_EQ(core.Player(0).pendingReport, -1);
  Bytes report;
  // The exchange connection has written bytes of its own, so the report is recognised by its size.
  // If none matches, report stays empty and the size assertion fails.
  for (auto& [socket, bytes] : io.out) {
    if (bytes.size() == master::kDetectionReportSize) report = bytes;
  }
  ASSERT_EQ(report.size(), master::kDetectionReportSize);
  master::DetectionReport parsed;
  // One byte more than the name field leaves room for the terminator of a name that fills it.
  char parsedName[master::kReportNameSize + 1];
  ASSERT_TRUE(master::ParseDetectionReport(report.data(), master::kReportScrambleByte, &parsed, parsedName));
  EXPECT_EQ(parsed.detection, 7);
  EXPECT_EQ(parsed.playerAddressNet, ServerFixture::AddrOf(1));
  EXPECT_EQ(parsed.playerPortNet, ServerFixture::PortOf(1));
  EXPECT_STREQ(parsedName, "Mallory");
}

}  // namespace
}  // namespace tovrel::server
