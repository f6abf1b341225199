// The client's anti-cheat checks: the relayed detection list, the process scan, and the memory
// check answered so that the server's own evaluation accepts (or flags) it.
#include <gtest/gtest.h>

#include "client_fakes.h"
#include "frame/byte_reader.h"
#include "frame/opcodes.h"
#include "server/core/memory_check.h"

namespace tovrel::client::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// One relayed entry: number, target, 4 reserved bytes, L, name.
Bytes Entry(uint16_t number, uint8_t target, const std::string& name, uint32_t declaredLength = UINT32_MAX) {
  // The number goes out low byte first. With the four length bytes below, the head before the name
  // is 11 bytes long.
  Bytes e = {static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8), target, 0, 0, 0, 0};
  // UINT32_MAX stands for "use the real length"; another value lets a test declare a length that
  // does not match the name.
  const uint32_t l = declaredLength == UINT32_MAX ? static_cast<uint32_t>(name.size()) : declaredLength;
  e.push_back(static_cast<uint8_t>(l));
  e.push_back(static_cast<uint8_t>(l >> 8));
  e.push_back(static_cast<uint8_t>(l >> 16));
  e.push_back(static_cast<uint8_t>(l >> 24));
  e.insert(e.end(), name.begin(), name.end());
  return e;
}

// Joins the parts in the order given, so a test can put an opcode byte before its entries or a
// broken entry after sound ones.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ---- detection list ---------------------------------------------------------------------------

TEST(DetectionList, ParsesEntriesAndStopsAtTheFirstMalformedOne) {
  // Most broken cases append their bad entry to these two, so a count of 2 shows that the entries
  // before it are kept.
  const Bytes good = Concat({Entry(7, 0, "aimbot.dll"), Entry(8, 2, "wallhack.exe")});
  // The rows sit on the limits: 10 bytes are one short of a head, 64 characters are accepted and
  // 65 are not, and a declared length of 4 has 3 bytes behind it. The huge length is one below the
  // marker value of Entry, and would wrap a 32-bit sum of position and length.
  struct Case {
    const char* what;
    Bytes bytes;
    size_t count;
  } cases[] = {
      {"two entries", good, 2},
      {"empty", {}, 0},
      {"cut head", Concat({good, Bytes(10, 0)}), 2},
      {"length above 64", Concat({good, Entry(9, 0, std::string(65, 'x'))}), 2},
      {"length beyond the data", Concat({good, Entry(9, 0, "abc", 4)}), 2},
      {"huge length", Concat({Entry(9, 0, "abc", 0xFFFFFFFFu - 1)}), 0},
      {"64 bytes", Entry(9, 0, std::string(64, 'y')), 1},
      {"empty name", Entry(9, 0, ""), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DetectionList list;
    list.Replace(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(list.Count(), c.count);
    // The list must also pass its own integrity test after a parse that stopped early.
    EXPECT_TRUE(list.Consistent());
  }
  DetectionList list;
  list.Replace(good.data(), good.size());
  // The name is read with its stored length, not as a zero-terminated string.
  EXPECT_EQ(std::string(list.Entry(1).name, list.Entry(1).nameLength), "wallhack.exe");
  EXPECT_EQ(list.Entry(1).target, 2);
}

TEST(DetectionList, KeepsAtMost32Entries) {
  Bytes bytes;
  // Sends 40 well-formed entries, so the limit of the list and not a parse error ends the count at
  // 32.
  for (int i = 0; i < 40; ++i) bytes = Concat({bytes, Entry(static_cast<uint16_t>(i), 0, "n")});
  DetectionList list;
  list.Replace(bytes.data(), bytes.size());
  EXPECT_EQ(list.Count(), 32u);
}

// Only the last path component counts, compared as a whole and without regard to case. Backslash,
// slash and colon all end a folder or drive part. An empty name must not match the empty component
// after a trailing backslash.
TEST(DetectionList, FileNameMatching) {
  struct Case {
    const char* path;
    const char* name;
    bool match;
  } cases[] = {
      {"C:\\games\\AimBot.DLL", "aimbot.dll", true},
      {"aimbot.dll", "AIMBOT.DLL", true},
      {"/usr/lib/aimbot.dll", "aimbot.dll", true},
      {"C:aimbot.dll", "aimbot.dll", true},
      {"C:\\games\\aimbot.dll.bak", "aimbot.dll", false},
      {"C:\\games\\myaimbot.dll", "aimbot.dll", false},
      {"C:\\aimbot.dll\\game.exe", "aimbot.dll", false},
      {"C:\\games\\", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileNameMatches(c.path, c.name, std::strlen(c.name)), c.match);
  }
}

// Scan returns the position in the list, not the entry's number, and -1 for no hit. The rows rely
// on the fake reporting kernel32.dll as a module and explorer.exe as a process. Target 0 looks in
// both places. In "list order wins" the process is listed first and the module second, and the
// result is 0, so the order of the entries decides and not where they are found.
TEST(ProcessScan, FindsTheFirstListedEntryInModulesOrProcesses) {
  struct Case {
    const char* what;
    Bytes list;
    int hit;
  } cases[] = {
      {"nothing listed runs", Concat({Entry(1, 0, "aimbot.dll"), Entry(2, 0, "trainer.exe")}), -1},
      {"a loaded module", Concat({Entry(1, 0, "aimbot.dll"), Entry(2, 0, "kernel32.dll")}), 1},
      {"a running process", Concat({Entry(1, 0, "aimbot.dll"), Entry(2, 0, "Explorer.EXE")}), 1},
      {"list order wins", Concat({Entry(1, 0, "explorer.exe"), Entry(2, 0, "kernel32.dll")}), 0},
      {"modules only", Entry(1, kScanTargetModules, "explorer.exe"), -1},
      {"processes only", Entry(1, kScanTargetProcesses, "kernel32.dll"), -1},
      {"processes only, running", Entry(1, kScanTargetProcesses, "explorer.exe"), 0},
      {"empty name never matches", Entry(1, 0, ""), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeChecks checks;
    DetectionList list;
    list.Replace(c.list.data(), c.list.size());
    EXPECT_EQ(list.Scan(checks), c.hit);
  }
}

TEST(ProcessScan, RunsOnANewListThenEveryTenSeconds) {
  ClientFixture f;
  f.core.Run(0);
  EXPECT_EQ(f.checks.moduleWalks, 0);  // nothing to look for yet
  f.ReceivePayload(Concat({{kOpDetectionList}, Entry(3, 0, "aimbot.dll")}));
  f.core.Run(100);
  EXPECT_EQ(f.checks.moduleWalks, 1);
  EXPECT_EQ(f.checks.processWalks, 1);
  EXPECT_EQ(f.core.LastScanHit(), -1);
  // Added after the first scan, so it can be found only by a later one.
  f.checks.processes.push_back("AIMBOT.dll");
  // The scan at 100 makes the next one due at 10100. One millisecond earlier the old result still
  // stands.
  f.core.Run(10099);
  EXPECT_EQ(f.core.LastScanHit(), -1);
  f.core.Run(10100);
  EXPECT_EQ(f.core.LastScanHit(), 0);
  // A new list is scanned at the next call.
  f.ReceivePayload(Concat({{kOpDetectionList}, Entry(3, 0, "other.dll")}));
  // Only 100 ms after the last scan, so the new list and not the interval causes this one. The
  // earlier hit must be cleared.
  f.core.Run(10200);
  EXPECT_EQ(f.core.LastScanHit(), -1);
}

TEST(ConsistencyTest, AListChangedBehindTheModulesBackIsDropped) {
  ClientFixture f;
  f.ReceivePayload(Concat({{kOpDetectionList}, Entry(3, 0, "aimbot.dll")}));
  DetectionList& list = f.core.MutableDetections();
  // Writes straight into the stored entry without going through Replace, which is what Consistent
  // has to notice.
  const_cast<DetectionEntry&>(list.Entry(0)).name[0] = 'X';
  EXPECT_FALSE(list.Consistent());
  f.core.Run(100);
  EXPECT_EQ(f.core.Detections().Count(), 0u);
  // The list is dropped before the scan, so the altered name is never searched for.
  EXPECT_EQ(f.checks.moduleWalks, 0);
}

// ---- memory check ------------------------------------------------------------------------------

// The server's side of one check over the fake game code: one check entry of build 0.
struct ServerCheck {
  master::MasterData data;
  server::MemoryCheckState state;
  uint8_t request[kMemoryCheckRequestSize];

  // An entry is laid out as the build in byte 0, then offset, length and CRC as 32-bit values at
  // 1, 5 and 9. PrepareMemoryCheck fills both `request` and `state`, and Evaluate needs that same
  // state to judge the answer.
  ServerCheck(uint32_t offset, uint32_t length, uint32_t expectedCrc, uint32_t nonce) {
    data.checkEntryCount = 1;
    data.checkEntries[0][0] = 0;
    StoreU32(data.checkEntries[0] + 1, offset);
    StoreU32(data.checkEntries[0] + 5, length);
    StoreU32(data.checkEntries[0] + 9, expectedCrc);
    data.detectionCount = 1;
    data.detections[0].head[0] = 9;  // detection number 9
    data.detections[0].head[2] = 5;  // kind "GameHack"
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(server::PrepareMemoryCheck(state, data, 0, nonce, request));
  }
  Bytes Request() const { return Bytes(request, request + sizeof request); }
  server::CheckOutcome Evaluate(const Bytes& answer) const {
    EXPECT_EQ(answer.size(), kMemoryCheckAnswerSize);
    return server::EvaluateMemoryAnswer(state, data, answer.data());
  }
};

// The range must lie inside the fake code. The CRC is that of the bytes at the time of the call,
// so tests that alter the code must take it first.
uint32_t CodeCrc(const FakeChecks& checks, uint32_t offset, uint32_t length) {
  return Crc32(checks.code.data() + offset, length);
}

TEST(MemoryCheck, IntactCodePassesTheServersEvaluation) {
  ClientFixture f;
  // Gives neighbouring bytes different values, so that a CRC over the wrong range would not match:
  // byte 16 is 112, and byte 37 is 259 cut down to 3.
  for (size_t i = 0; i < f.checks.code.size(); ++i) f.checks.code[i] = static_cast<uint8_t>(i * 7);
  ServerCheck server(16, 64, CodeCrc(f.checks, 16, 64), 0xDEADBEEF);
  f.ReceivePayload(server.Request());
  EXPECT_TRUE(f.seam.sent.empty());  // answered from ModuleRun
  f.core.Run(10);
  // ASSERT stops the test here, because the next line reads the first packet.
  ASSERT_EQ(f.seam.sent.size(), 1u);
  const auto outcome = server.Evaluate(f.seam.sent[0].payload);
  EXPECT_EQ(outcome.verdict, server::CheckVerdict::Passed);
}

TEST(MemoryCheck, ChangedCodeIsCorruptedMemory) {
  ClientFixture f;
  // The expected CRC is taken before the patch below; the other way round both sides would agree.
  ServerCheck server(0, 32, CodeCrc(f.checks, 0, 32), 1);
  f.checks.code[5] = 0xCC;  // a breakpoint patched into the checked range
  f.ReceivePayload(server.Request());
  f.core.Run(10);
  const auto outcome = server.Evaluate(f.LastPayload());
  EXPECT_EQ(outcome.verdict, server::CheckVerdict::Detected);
  EXPECT_STREQ(server::DetectionName(outcome.kind), "Corrupted Memory");
}

TEST(MemoryCheck, RangeOutsideTheCodeIsAnsweredAndFails) {
  ClientFixture f;
  // Asks for bytes 250 to 313. The client has to answer rather than stay silent, and the server
  // must not accept that answer.
  ServerCheck server(250, 64, 0x12345678, 1);
  f.ReceivePayload(server.Request());
  f.core.Run(10);
  EXPECT_EQ(server.Evaluate(f.LastPayload()).verdict, server::CheckVerdict::Detected);
}

// The CRC is correct here, so the verdict can come only from the scan. The matching entry is at
// index 0, which the server looks up in its own detections: number 9, kind 5.
TEST(MemoryCheck, ScanHitIsReportedWithItsListIndex) {
  ClientFixture f;
  f.ReceivePayload(Concat({{kOpDetectionList}, Entry(9, 0, "aimbot.dll")}));
  // Must be in place before Run, where the new list is scanned and the check is answered.
  f.checks.modules.push_back("C:\\tmp\\aimbot.dll");
  ServerCheck server(0, 16, CodeCrc(f.checks, 0, 16), 77);
  f.ReceivePayload(server.Request());
  f.core.Run(10);
  const auto outcome = server.Evaluate(f.LastPayload());
  EXPECT_EQ(outcome.verdict, server::CheckVerdict::Detected);
  EXPECT_STREQ(server::DetectionName(outcome.kind), "GameHack");
  EXPECT_EQ(outcome.number, 9u);
}

TEST(MemoryCheck, RepeatedCounterResendsTheStoredAnswerAndOtherPacketsReset) {
  ClientFixture f;
  ServerCheck server(0, 16, CodeCrc(f.checks, 0, 16), 5);
  // The same bytes are sent each time, so the counter in them repeats.
  const Bytes request = server.Request();
  f.ReceivePayload(request);
  f.ReceivePayload(request);  // no answer yet: nothing to repeat
  EXPECT_TRUE(f.seam.sent.empty());
  f.core.Run(10);
  f.core.Run(20);  // answered once only
  ASSERT_EQ(f.seam.sent.size(), 1u);
  f.ReceivePayload(request);
  // No Run lies between the request and this packet: a repeat is answered on receipt.
  ASSERT_EQ(f.seam.sent.size(), 2u);
  EXPECT_EQ(f.seam.sent[1].payload, f.seam.sent[0].payload);
  // Still one calculation, so the second packet came from the stored answer.
  EXPECT_EQ(f.checks.crcCalls, 1);
  // A hello resets the state: the same counter is a new check again.
  f.ReceivePayload({kOpHello});
  EXPECT_FALSE(f.core.MemoryCheck().haveRequest);
  f.ReceivePayload(request);
  f.core.Run(30);
  // After the reset the same request is calculated afresh instead of being answered from the
  // store.
  EXPECT_EQ(f.checks.crcCalls, 2);
}

// The counterpart of the hello case above: these three opcodes may arrive between a request and
// its answer, and the pending request must survive them or the server would get no answer.
TEST(MemoryCheck, DetectionListAndMessagesDoNotResetIt) {
  ClientFixture f;
  ServerCheck server(0, 16, CodeCrc(f.checks, 0, 16), 5);
  f.ReceivePayload(server.Request());
  f.ReceivePayload({kOpDetectionList});
  f.ReceivePayload({kOpMessage, 'h', 'i'});
  f.ReceivePayload({kOpPlayerList, 'x'});
  EXPECT_TRUE(f.core.MemoryCheck().haveRequest);
}

}  // namespace
}  // namespace tovrel::client::testing
