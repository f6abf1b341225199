// The master's side of the exchange, fed byte streams as modules send them.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "master_fixture.h"
#include "master_session.h"
#include "tovrel/master/detection_report.h"

namespace tovrel::mastersrv {
namespace {

// Drives a MasterSession directly, with no socket: bytes go in through Feed, answers are drained
// through OutputData and Consumed, and log lines gather in a vector. Most tests call Exchange,
// which builds a fresh session over the small catalog below and returns an Outcome to compare. The
// tests about a peer leaving hold the session themselves, because PeerClosed has to follow Feed.
// The same input is often fed whole and in small pieces, since a stream can split a message
// anywhere.
constexpr uint8_t kScramble = 0xA7;

// Without updates the two `updateAnswers` entries stay unset, which the session treats as no
// published file. The versions are still answered.
std::shared_ptr<const MasterCatalog> Catalog(bool withUpdates) {
  auto catalog = std::make_shared<MasterCatalog>();
  catalog->versions[kServerModule] = 69;
  catalog->versions[kClientModule] = 131;
  // The complete answer as sent: a length byte 2 with "Hi", then three empty parts of length 0.
  catalog->dataAnswer = std::make_shared<Bytes>(Bytes{2, 'H', 'i', 0, 0, 0});
  if (withUpdates) {
    // A file answer is a 4-byte little-endian length followed by the bytes, here 3 and "SSS". The
    // two files differ in length and content, so sending the wrong kind shows.
    catalog->updateAnswers[kServerModule] = std::make_shared<Bytes>(Bytes{3, 0, 0, 0, 'S', 'S', 'S'});
    catalog->updateAnswers[kClientModule] = std::make_shared<Bytes>(Bytes{2, 0, 0, 0, 'C', 'C'});
  }
  return catalog;
}

struct Outcome {
  Bytes output;
  bool open = true;  // Feed kept the connection open
  bool finished = false;
  bool failed = false;
  std::vector<std::string> log;
};

// Feeds `input` in pieces of `piece` bytes and drains the output after each.
Outcome Exchange(const Bytes& input, size_t piece = 0, bool withUpdates = true) {
  MasterSession session(Catalog(withUpdates), kScramble, "10.0.0.9:5000");
  Outcome out;
  // Piece 0 means the whole input in one Feed. The step must not be 0, or `at` would never
  // advance.
  if (piece == 0) piece = input.size() == 0 ? 1 : input.size();
  for (size_t at = 0; at < input.size() && out.open; at += piece) {
    out.open = session.Feed(input.data() + at, std::min(piece, input.size() - at), &out.log);
    // Drains even when Feed has just returned false: an answer queued before a fault in the same
    // piece still counts as output. Taking at most 3 bytes splits a 4-byte version into 3 and 1,
    // so the session must keep its place between sends.
    while (session.HasOutput()) {
      const size_t take = std::min<size_t>(3, session.OutputSize());  // partial sends
      out.output.insert(out.output.end(), session.OutputData(), session.OutputData() + take);
      session.Consumed(take);
    }
  }
  // Read after the last drain, so both flags describe a session with no output pending.
  out.finished = session.Finished();
  out.failed = session.Failed();
  return out;
}

Bytes Le32(uint32_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(MasterSession, ServerModuleExchangeWholeAndByteByByte) {
  // Bytes 0, 0 ask for the server version, 1, 0 for the client version, and 2 for the data. In
  // pieces of 2 the last Feed gets the single byte 2.
  const Bytes input = {0, 0, 1, 0, 2};
  const Bytes expected = Cat({Le32(69), Le32(131), {2, 'H', 'i', 0, 0, 0}});
  for (size_t piece : {0, 1, 2}) {
    const Outcome out = Exchange(input, piece);
    EXPECT_EQ(out.output, expected) << "piece " << piece;
    EXPECT_TRUE(out.finished);
    EXPECT_FALSE(out.failed);
    EXPECT_FALSE(out.open);
    ASSERT_EQ(out.log.size(), 3u);
    EXPECT_EQ(out.log[0], "10.0.0.9:5000: server version query -> 69");
    EXPECT_EQ(out.log[1], "10.0.0.9:5000: client version query -> 131");
  }
}

// A version query is a kind and a zero; a lone 0 after it asks for the file of that kind. So in
// {1, 0, 0} the last byte brings the client file, although 0 as a first byte would name the
// server.
TEST(MasterSession, UpdateRequestSendsTheFileOfTheKindLastAsked) {
  const struct {
    Bytes input;
    Bytes expected;
  } cases[] = {
      {{0, 0, 0}, Cat({Le32(69), {3, 0, 0, 0, 'S', 'S', 'S'}})},
      {{1, 0, 0}, Cat({Le32(131), {2, 0, 0, 0, 'C', 'C'}})},
  };
  for (const auto& c : cases) {
    const Outcome out = Exchange(c.input, 1);
    EXPECT_EQ(out.output, c.expected);
    EXPECT_TRUE(out.finished);
    EXPECT_FALSE(out.failed);
    EXPECT_NE(out.log.back().find("update sent"), std::string::npos);
  }
}

TEST(MasterSession, ClientThatIsCurrentJustLeaves) {
  MasterSession session(Catalog(true), kScramble, "peer");
  std::vector<std::string> log;
  const uint8_t query[] = {1, 0};
  EXPECT_TRUE(session.Feed(query, 2, &log));
  EXPECT_EQ(session.OutputSize(), 4u);
  session.Consumed(4);
  // The output is drained and no message is half read, so the close adds nothing to the one line
  // logged for the query.
  session.PeerClosed(&log);
  EXPECT_EQ(log.size(), 1u);  // nothing cut short
}

TEST(MasterSession, ProtocolFaultsCloseTheConnection) {
  const struct {
    const char* what;
    Bytes input;
    const char* log;
    size_t outputBytes;  // answered before the fault
  } cases[] = {
      {"unknown first byte", {5}, "unknown request 5", 0},
      {"query without its zero", {0, 1}, "malformed version query", 0},
      {"unknown request", {0, 0, 7}, "unknown request 7", 4},
      {"third version query", {0, 0, 1, 0, 1}, "too many version queries", 8},
  };
  for (const auto& c : cases) {
    const Outcome out = Exchange(c.input, 1);
    EXPECT_TRUE(out.failed) << c.what;
    EXPECT_FALSE(out.open) << c.what;
    EXPECT_EQ(out.output.size(), c.outputBytes) << c.what;
    ASSERT_FALSE(out.log.empty()) << c.what;
    EXPECT_NE(out.log.back().find(c.log), std::string::npos) << c.what << ": " << out.log.back();
  }
}

TEST(MasterSession, UpdateRequestWithoutPublishedFileCloses) {
  const Outcome out = Exchange({1, 0, 0}, 0, /*withUpdates=*/false);
  EXPECT_TRUE(out.failed);
  EXPECT_EQ(out.output, Le32(131));
  EXPECT_NE(out.log.back().find("no client update file is published"), std::string::npos);
}

// Builds one report as it goes over the wire. Address and ports are put in network order, as the
// field names demand; the log shows them in host order again.
Bytes Report(uint16_t detection, const char* name, uint8_t scramble = kScramble) {
  master::DetectionReport r;
  r.localPortNet = htons(27015);
  r.detection = detection;
  r.playerAddressNet = htonl(0xC0A80104);  // 192.168.1.4
  r.playerPortNet = htons(2304);
  r.name = name;
  Bytes out(master::kDetectionReportSize);
  master::BuildDetectionReport(r, scramble, out.data());
  return out;
}

TEST(MasterSession, ReportsAreUnscrambledAndLoggedOneLineEach) {
  const Bytes input = Cat({Report(7, "Dave"), Report(0, "Eve the\\bad\xff"),
                           Report(3, "A123456789012345678901234567890123456789")});
  // Pieces of 5 bytes make reports straddle Feed calls, so a partial one must be kept until the
  // rest comes.
  for (size_t piece : {0, 5}) {
    const Outcome out = Exchange(input, piece);
    EXPECT_TRUE(out.open);
    EXPECT_TRUE(out.output.empty());
    ASSERT_EQ(out.log.size(), 3u);
    EXPECT_EQ(out.log[0],
              "report server=10.0.0.9:5000 local_port=27015 detection=7 player=192.168.1.4:2304 name=Dave");
    EXPECT_NE(out.log[1].find("detection=0 "), std::string::npos);
    // Blank, backslash and non-ASCII bytes are written as \x and two hex digits, so a player's
    // name cannot add fields to the line.
    EXPECT_NE(out.log[1].find("name=Eve\\x20the\\x5cbad\\xff"), std::string::npos) << out.log[1];
    // 36 bytes of name, not terminated on the wire
    EXPECT_EQ(out.log[2].substr(out.log[2].find("name=")), "name=A12345678901234567890123456789012345");
  }
}

TEST(MasterSession, DamagedOrCutReports) {
  Outcome wrongKey = Exchange(Report(1, "Dave", 0x11));
  EXPECT_TRUE(wrongKey.failed);
  EXPECT_NE(wrongKey.log.back().find("damaged detection report"), std::string::npos);

  MasterSession session(Catalog(true), kScramble, "peer");
  std::vector<std::string> log;
  const Bytes report = Report(1, "Dave");
  // 20 bytes are less than a report: Feed waits for more without logging, and only PeerClosed
  // reports the cut.
  EXPECT_TRUE(session.Feed(report.data(), 20, &log));
  session.PeerClosed(&log);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "peer: connection closed inside a message");
}

TEST(MasterSession, ReportsPerConnectionAreBounded) {
  Bytes input;
  for (size_t i = 0; i < kMaxReportsPerConnection; ++i) {
    const Bytes one = Report(static_cast<uint16_t>(i), "P");
    input.insert(input.end(), one.begin(), one.end());
  }
  // All reports arrive in one Feed. The last one allowed is still logged, then the session ends as
  // finished, not failed.
  Outcome out = Exchange(input);
  EXPECT_EQ(out.log.size(), kMaxReportsPerConnection);
  EXPECT_TRUE(out.finished);
  EXPECT_FALSE(out.failed);
  EXPECT_FALSE(out.open);
}

}  // namespace
}  // namespace tovrel::mastersrv
