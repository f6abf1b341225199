// The memory-integrity check (opcode 4): request layout, evaluation of answers, kicks and reports.
#include <gtest/gtest.h>

#include <functional>

#include "frame/byte_reader.h"
#include "frame/packet_frame.h"
#include "server/core/memory_check.h"
#include "server_fakes.h"

namespace tovrel::server {
namespace {

using testing::ServerFixture;
using Bytes = std::vector<uint8_t>;

struct PlainRequest {
  uint8_t counter, index;
  uint32_t offset, length, nonce;
};

PlainRequest Decipher(const Bytes& request) {
  uint8_t body[13];
  // The opcode and the counter travel in clear; the other 13 bytes are XORed with a key byte that
  // depends on the counter, the position and the direction. Positions count from the start of the
  // body, not of the packet. XOR undoes itself, so the same operation deciphers.
  for (size_t i = 0; i < 13; ++i) body[i] = request[2 + i] ^ CheckKeyByte(request[1], i, kCheckKeyRequest);
  return {request[1], body[0], ByteReader::LoadU32(body + 1), ByteReader::LoadU32(body + 5), ByteReader::LoadU32(body + 9)};
}

// The client's answer: CRC of the range, the nonce, the scan flag and hit index.
Bytes Answer(uint8_t counter, uint32_t crc, uint32_t nonce, uint8_t scan = 0, uint8_t hit = 0) {
  // Ten of the 18 bytes carry values and the last eight stay zero, but they are enciphered and
  // sent too, so a full answer is 20 bytes long.
  uint8_t body[18] = {};
  StoreU32(body, crc);
  StoreU32(body + 4, nonce);
  body[8] = scan;
  body[9] = hit;
  Bytes out = {4, counter};
  for (size_t i = 0; i < 18; ++i) out.push_back(body[i] ^ CheckKeyByte(counter, i, kCheckKeyAnswer));
  return out;
}

class MemoryCheckTest : public ::testing::Test {
 protected:
  ServerFixture f;
  static constexpr uint32_t kCrc = 0xCAFEBABE;

  void SetUp() override {
    auto& d = f.master.data;
    d.requiredClientVersion = 130;
    // Entries are appended at checkEntryCount, so build 1 lands in entry 0 with offset 0x401 and
    // build 0 in entry 1 with offset 0x400. The data must be empty beforehand, or a repeated SetUp
    // would shift the indices.
    for (uint8_t build : {1, 0}) {  // entry 0 belongs to another build; entry 1 is ours
      auto& slot = d.checkEntries[d.checkEntryCount++];
      // An entry is the build byte followed by the offset, the length and the expected CRC, each
      // 32 bits and unaligned.
      slot[0] = build;
      StoreU32(slot + 1, 0x400 + build);
      StoreU32(slot + 5, 256);
      StoreU32(slot + 9, kCrc);
    }
    d.detectionCount = 1;
    // Byte 0 is the number that appears in "GameHack #7", and byte 2 is the detection's kind.
    const uint8_t head[12] = {7, 0, 5, 0, 0, 0, 0, 0, 4, 0, 0, 0};
    std::memcpy(d.detections[0].head, head, 12);
    d.detections[0].length = 4;
    std::memcpy(d.detections[0].data, "aim!", 4);
    // Takes the player through the earlier questions. The first three answers each follow a Run
    // that lets the core ask; the last line throws away those requests, so that the tests see only
    // later ones.
    f.Join(0, "Checked");
    f.GameTraffic(0);
    f.Run();
    f.Answer(0, {0, 0});
    f.Run();
    f.Answer(0, {1, 1});
    f.Run();
    f.Answer(0, {3, 1});
    f.Answer(0, {5});
    f.TakeSent(0);
  }
  Bytes NextRequest(uint32_t advance) {
    f.Advance(advance);
    f.Run();
    // Packets with other opcodes are dropped, and an empty result means that no check was sent.
    // Decipher needs all 15 bytes, so it must not be given an empty result.
    for (auto& p : f.TakeSent(0)) if (p[0] == 4) return p;
    return {};
  }
  void ExpectKick(const char* reason) {
    // An answer is only evaluated on arrival; the kick reaches the host in the next Run.
    f.Run();
    ASSERT_EQ(f.seam.kicks.size(), 1u);
    EXPECT_EQ(f.seam.kicks[0].second, reason);
  }
};

TEST_F(MemoryCheckTest, RequestNamesAnEntryOfThePlayersBuildAndACorrectAnswerPasses) {
  const Bytes request = NextRequest(2000);
  ASSERT_EQ(request.size(), 15u);
  const PlainRequest r = Decipher(request);
  EXPECT_EQ(r.counter, 1);
  EXPECT_EQ(r.index, 1);
  EXPECT_EQ(r.offset, 0x400u);
  EXPECT_EQ(r.length, 256u);
  f.Answer(0, Answer(r.counter, kCrc, r.nonce));
  EXPECT_EQ(f.core.Player(0).main.attempts, 0u);
  const Bytes next = NextRequest(2000);
  ASSERT_EQ(next.size(), 15u);
  EXPECT_EQ(Decipher(next).counter, 2);
  EXPECT_NE(Decipher(next).nonce, r.nonce);
  f.Answer(0, Answer(r.counter, kCrc, r.nonce));  // a stale answer to the old counter is ignored
  f.Run();
  EXPECT_TRUE(f.seam.kicks.empty());
}

TEST_F(MemoryCheckTest, UnansweredCheckIsResentWithTheSameCounter) {
  const Bytes first = NextRequest(2000);
  const Bytes again = NextRequest(2000);
  // The whole packet is compared, so the entry and the nonce must stay the same as well. An answer
  // to the first copy therefore still fits after a resend.
  EXPECT_EQ(first, again);
}

TEST_F(MemoryCheckTest, AnswersThatFailKickWithTheirReason) {
  struct Case {
    const char* reason;
    std::function<Bytes(const PlainRequest&)> answer;
    // The expected pendingReport: 8 for detection 7, and 0 where the player is kicked without a
    // report. A hit index of 1 is out of range with one detection loaded, and a scan flag of 2 is
    // neither yes nor no.
    int16_t report;
  } cases[] = {
      {"Corrupted Memory #1", [](const PlainRequest& r) { return Answer(r.counter, kCrc ^ 1, r.nonce); }, 0},
      {"Corrupted Memory #1", [](const PlainRequest& r) { return Answer(r.counter, kCrc, r.nonce + 1); }, 0},
      {"GameHack #7", [](const PlainRequest& r) { return Answer(r.counter, kCrc, r.nonce, 1, 0); }, 8},
      {"Bad Packet", [](const PlainRequest& r) { return Answer(r.counter, kCrc, r.nonce, 1, 1); }, 0},
      {"Bad Packet", [](const PlainRequest& r) { return Answer(r.counter, kCrc, r.nonce, 2, 0); }, 0},
      {"Bad Packet",
       [](const PlainRequest& r) {
         Bytes a = Answer(r.counter, kCrc, r.nonce);
         a.pop_back();
         return a;
       },
       0},
  };
  for (const auto& c : cases) {
    f.core.Reset("none");  // a fresh table and master data for every case
    // SetUp appends to the master data, so the old entries must go first. The kicks are cleared as
    // well, because ExpectKick wants exactly one.
    f.master.data = master::MasterData{};
    SetUp();
    f.seam.kicks.clear();
    const PlainRequest r = Decipher(NextRequest(2000));
    f.Answer(0, c.answer(r));
    ExpectKick(c.reason);
    EXPECT_EQ(f.core.Player(0).pendingReport, c.report) << c.reason;
  }
}

TEST_F(MemoryCheckTest, UnknownDetectionKindIsABadPacket) {
  // The answer itself is well formed; only the kind in the master's data changes, from 5 to 8. A
  // hit on a detection of unknown kind thus gives neither a "GameHack" kick nor a pass.
  f.master.data.detections[0].head[2] = 8;
  const PlainRequest r = Decipher(NextRequest(2000));
  f.Answer(0, Answer(r.counter, kCrc, r.nonce, 1, 0));
  ExpectKick("Bad Packet");
}

TEST_F(MemoryCheckTest, DetectionIsReportedOnceEvenAfterTheKick) {
  const PlainRequest r = Decipher(NextRequest(2000));
  f.Answer(0, Answer(r.counter, kCrc, r.nonce, 1, 0));
  // This must be set before ExpectKick, whose Run performs both the kick and the report step.
  f.master.reportResult = master::MasterResult::Done;
  ExpectKick("GameHack #7");
  EXPECT_EQ(f.master.reportSteps, 1);  // the slot's pending report triggered the report step
}

TEST_F(MemoryCheckTest, NoEntryForTheBuildSendsNothingAndNeverTimesOut) {
  // The entries are now for builds 1 and 3, and the player has build 0. Over 40 rounds of 2 s
  // nothing is sent, so no attempt may be counted against the player.
  f.master.data.checkEntries[1][0] = 3;
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(NextRequest(2000).empty());
  EXPECT_TRUE(f.seam.kicks.empty());
  EXPECT_EQ(f.core.Player(0).main.attempts, 0u);
}

TEST(MemoryCheck, EntriesOutsideTheAllowedRangeAreNeverChosen) {
  master::MasterData data;
  data.checkEntryCount = 2;
  StoreU32(data.checkEntries[0] + 5, 0);                      // empty range
  StoreU32(data.checkEntries[1] + 5, kMaxCheckedRange + 1);   // too long
  MemoryCheckState state;
  uint8_t request[15];
  EXPECT_FALSE(PrepareMemoryCheck(state, data, 0, 0, request));
  // A refused preparation leaves the counter alone, so the first check that is really sent still
  // carries counter 1.
  EXPECT_EQ(state.counter, 0);
}

}  // namespace
}  // namespace tovrel::server
