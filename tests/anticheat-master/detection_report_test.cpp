// Detection reports: the 48 scrambled bytes and the sending exchange over the player table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/scripted_master_io.h"
#include "tovrel/master/detection_report.h"

namespace tovrel::master {
namespace {

using testing::ScriptedMasterIo;

// Checks the 48-byte detection report and the reporter that sends such reports from a player
// table. Building fills a fixed layout and XORs what follows the first byte with a scramble byte;
// parsing needs the same byte to undo it. The reporter takes pending slots from the table, sends
// each report and then marks its slot. A scripted io object stands in for the network and records
// sends, resolves and open sockets.
TEST(DetectionReportBytes, LayoutAndScrambling) {
  DetectionReport r;
  r.localPortNet = 0x8769;          // bytes 69 87 in memory
  r.detection = 0x0203;             // little-endian 03 02
  r.playerAddressNet = 0x0401A8C0;  // 192.168.1.4 in memory order
  r.playerPortNet = 0x0009;
  r.name = "Alice";
  uint8_t out[kDetectionReportSize];
  BuildDetectionReport(r, 0x00, out);
  const uint8_t head[] = {10, 0x69, 0x87, 0x03, 0x02, 0xC0, 0xA8, 0x01, 0x04, 0x09, 0x00, 'A', 'l', 'i', 'c', 'e', 0};
  EXPECT_EQ(0, std::memcmp(out, head, sizeof head));
  for (size_t i = sizeof head; i < kDetectionReportSize; ++i) EXPECT_EQ(out[i], 0) << i;

  uint8_t scrambled[kDetectionReportSize];
  BuildDetectionReport(r, 0xA7, scrambled);
  EXPECT_EQ(scrambled[0], 10);  // byte 0 is sent as it is
  for (size_t i = 1; i < kDetectionReportSize; ++i) EXPECT_EQ(scrambled[i], out[i] ^ 0xA7) << i;
}

TEST(DetectionReportBytes, NameIsCopiedLikeStrncpyWith36Bytes) {
  const struct {
    std::string name;
    size_t copied;
  } cases[] = {{"", 0}, {std::string(35, 'x'), 35}, {std::string(36, 'y'), 36}, {std::string(50, 'z'), 36}};
  // The fixed part takes bytes 0 to 10, the name 11 to 46, and byte 47 ends it. 36 characters
  // therefore fill the field with no terminator of their own, and 50 are cut to 36.
  for (const auto& c : cases) {
    DetectionReport r;
    r.name = c.name.c_str();
    uint8_t out[kDetectionReportSize];
    BuildDetectionReport(r, 0x5C, out);
    DetectionReport back;
    char name[kReportNameSize + 1];
    ASSERT_TRUE(ParseDetectionReport(out, 0x5C, &back, name));
    EXPECT_EQ(std::string(name), c.name.substr(0, c.copied));
    EXPECT_EQ(out[47] ^ 0x5C, 0);  // the last byte stays 0 even after a full name
  }
}

TEST(DetectionReportBytes, ParseRejectsWrongScrambleOrOpcode) {
  DetectionReport r;
  r.name = "n";
  uint8_t out[kDetectionReportSize];
  BuildDetectionReport(r, 0x11, out);
  DetectionReport back;
  char name[kReportNameSize + 1];
  // The first byte is not scrambled and still matches, so the rest must give the mismatch away:
  // the final zero, for one, decodes to 0x11 ^ 0x12 = 3.
  EXPECT_FALSE(ParseDetectionReport(out, 0x12, &back, name));
  out[0] = 11;
  EXPECT_FALSE(ParseDetectionReport(out, 0x11, &back, name));
}

// A player table of four slots; pending > 0 means a report waits.
class Table : public DetectionReportSource {
 public:
  // A positive value is the detection number plus one, which lets number 0 be reported; 0 and -1
  // both mean nothing to send.
  std::vector<int16_t> pending = {0, 3, -1, 1};
  size_t SlotCount() override { return pending.size(); }
  bool PendingReport(size_t slot, DetectionReport* out) override {
    if (pending[slot] <= 0) return false;
    out->detection = static_cast<uint16_t>(pending[slot] - 1);
    out->name = "p";
    return true;
  }
  void MarkReported(size_t slot) override { pending[slot] = -1; }
};

TEST(DetectionReporterTest, SendsEveryPendingSlotInOrderAndMarksIt) {
  ScriptedMasterIo io;
  io.polls = {ConnectPoll::NotReady};
  Table table;
  DetectionReporter reporter(io, "m", 2313, 0x33);
  // The scripted NotReady ends the first call before anything is sent; the second call connects
  // and sends both reports.
  EXPECT_EQ(reporter.Run(0, table), MasterResult::Pending);
  EXPECT_EQ(reporter.Run(0, table), MasterResult::Done);
  EXPECT_EQ(table.pending, (std::vector<int16_t>{0, -1, -1, -1}));
  ASSERT_EQ(io.sent.size(), 2u);
  EXPECT_EQ(io.sent[0][3] ^ 0x33, 2);  // detection number 3 - 1
  EXPECT_EQ(io.sent[1][3] ^ 0x33, 0);
  EXPECT_EQ(io.openSockets, 0);
}

TEST(DetectionReporterTest, ShortSendStopsAndLeavesTheRestPending) {
  ScriptedMasterIo io;
  // One byte less than a report, so the send counts as failed.
  io.sendLimit = 47;
  Table table;
  DetectionReporter reporter(io, "m", 2313, 0x33);
  EXPECT_EQ(reporter.Run(0, table), MasterResult::Failed);
  // A slot is marked only after its whole report went out, so slot 1 keeps its 3 and can be sent
  // again.
  EXPECT_EQ(table.pending, (std::vector<int16_t>{0, 3, -1, 1}));
  EXPECT_EQ(io.sent.size(), 1u);
  EXPECT_EQ(io.openSockets, 0);
}

TEST(DetectionReporterTest, FailuresCloseTheSocketAndResolveAgain) {
  ScriptedMasterIo io;
  Table table;
  DetectionReporter reporter(io, "m", 2313, 0x33);
  io.polls = {ConnectPoll::Refused};
  EXPECT_EQ(reporter.Run(0, table), MasterResult::Failed);
  // With resolving switched off, the next run can succeed only through the address kept from time
  // 0.
  io.resolveOk = false;
  EXPECT_EQ(reporter.Run(1, table), MasterResult::Done);  // address still cached for an hour
  EXPECT_EQ(reporter.Run(3600000, table), MasterResult::Failed);
  io.resolveOk = true;
  io.connectStart = ConnectStart::Failed;
  EXPECT_EQ(reporter.Run(3600001, table), MasterResult::Failed);
  // Lookups happen at 0, 3600000 and 3600001: the failed one leaves no address to reuse.
  EXPECT_EQ(io.resolves, 3);
  EXPECT_EQ(io.openSockets, 0);
}

TEST(DetectionReporterTest, IntervalsFollowTheResult) {
  EXPECT_EQ(ReportIntervalFor(MasterResult::Pending), 0u);
  EXPECT_EQ(ReportIntervalFor(MasterResult::Done), 1000u);
  EXPECT_EQ(ReportIntervalFor(MasterResult::Failed), 120000u);
}

}  // namespace
}  // namespace tovrel::master
