// Packet frame, CRC-32, the 127-character cut, the deferred log and tick arithmetic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/byte_reader.h"
#include "frame/format_text.h"
#include "frame/packet_frame.h"
#include "frame/tick_timer.h"
#include "server/core/deferred_log.h"

namespace tovrel {
namespace {

// Nine ASCII digits are the standard CRC-32 check input. The null pointer with length 0 shows that
// an empty range gives 0 and that nothing may be read from it.
TEST(PacketFrame, Crc32IsTheIeeeCheckValue) {
  const char* check = "123456789";
  EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>(check), 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(PacketFrame, WritesMagicLittleEndianCrcAndPayload) {
  const uint8_t payload[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  uint8_t frame[sizeof payload + kFrameHeaderSize];
  ASSERT_EQ(WriteFrame(payload, sizeof payload, frame), sizeof frame);
  const std::vector<uint8_t> head(frame, frame + 6);
  // Two magic bytes come first, then the CRC 0xCBF43926 with its low byte first (26 39 F4 CB),
  // which makes the 6 header bytes.
  EXPECT_EQ(head, (std::vector<uint8_t>{0x51, 0x56, 0x26, 0x39, 0xF4, 0xCB}));
  const uint8_t* p;
  size_t n;
  ASSERT_TRUE(ParseFrame(frame, sizeof frame, &p, &n));
  EXPECT_EQ(n, sizeof payload);
  // The parsed payload points into the frame buffer itself, so it is valid only as long as that
  // buffer.
  EXPECT_EQ(p, frame + 6);
}

TEST(PacketFrame, RejectsShortWrongMagicAndWrongCrc) {
  const uint8_t payload[] = {4, 1, 2};
  uint8_t good[9];
  WriteFrame(payload, 3, good);
  // Each case spoils one copy of a good 9-byte frame: bytes 0-1 are magic, 2-5 the CRC, 6-8 the
  // payload. The empty vector may pass a null pointer, so the size must be checked before any byte
  // is read.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"header only", std::vector<uint8_t>(good, good + 6)},
      {"empty", {}},
      {"magic", [&] { std::vector<uint8_t> b(good, good + 9); b[1] = 'W'; return b; }()},
      {"crc", [&] { std::vector<uint8_t> b(good, good + 9); b[2] ^= 1; return b; }()},
      {"payload", [&] { std::vector<uint8_t> b(good, good + 9); b[8] ^= 0x80; return b; }()},
  };
  for (const auto& c : cases) {
    const uint8_t* p;
    size_t n;
    EXPECT_FALSE(ParseFrame(c.bytes.data(), c.bytes.size(), &p, &n)) << c.what;
  }
}

TEST(ByteReader, NeverReadsPastTheEnd) {
  const uint8_t data[] = {1, 2, 3, 4, 5};
  ByteReader r(data, sizeof data);
  uint32_t v32;
  uint16_t v16;
  ASSERT_TRUE(r.U32(&v32));
  EXPECT_EQ(v32, 0x04030201u);
  EXPECT_FALSE(r.U16(&v16));
  EXPECT_EQ(r.Remaining(), 1u);  // a failed read leaves the cursor alone
  uint8_t v8;
  EXPECT_TRUE(r.U8(&v8));
  EXPECT_FALSE(r.U8(&v8));
}

std::string g_printed;
void Capture(const char* text) { g_printed = text; }

TEST(FormatText, CutsAt127Characters) {
  const std::string longText(200, 'x');
  PrintFormatted(&Capture, "%s", longText.c_str());
  EXPECT_EQ(g_printed, std::string(127, 'x'));
  PrintFormatted(&Capture, "Initialized (v%u.%03u)", 1u, 69u);
  EXPECT_EQ(g_printed, "Initialized (v1.069)");
}

TEST(DeferredLog, HoldsTenTextsInOrderAndDropsTheEleventh) {
  server::DeferredLog log;
  // The log keeps the oldest texts: with ten held, the eleventh is dropped and does not push out
  // "text 0".
  for (int i = 0; i < 11; ++i) log.Add("text %d", i);
  std::vector<std::string> out;
  log.Flush([&](const char* t) { out.emplace_back(t); });
  ASSERT_EQ(out.size(), 10u);
  EXPECT_EQ(out.front(), "text 0");
  EXPECT_EQ(out.back(), "text 9");
  out.clear();
  log.Flush([&](const char* t) { out.emplace_back(t); });
  EXPECT_TRUE(out.empty());
  // The temporary string dies at the end of this statement, so Add must format into its own
  // storage before Flush runs.
  log.Add("%s", std::string(300, 'y').c_str());
  log.Flush([&](const char* t) { out.emplace_back(t); });
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].size(), 127u);
}

TEST(TickTimer, DueAcrossTheWrapOfTheTickCount) {
  TickTimer t;
  EXPECT_TRUE(t.Due(0));  // (0, 0) is due at once
  // The due time wraps: 0xFFFFF000 + 5000 is 0x388. The elapsed time must be an unsigned
  // difference, as 0x388 - 0xFFFFF000 gives 5000; comparing with the wrapped sum would make
  // 0xFFFFFFFF due after only 4095 ms.
  t.Set(0xFFFFF000u, 5000);
  EXPECT_FALSE(t.Due(0xFFFFFFFFu));
  EXPECT_FALSE(t.Due(0x00000387u));  // 4999 ms later, past the wrap
  EXPECT_TRUE(t.Due(0x00000388u));   // 5000 ms later
}

}  // namespace
}  // namespace tovrel
