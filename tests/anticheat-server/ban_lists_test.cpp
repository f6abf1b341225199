// Ban-file lines, addresses in inet_addr's forms, expiry and matching.
#include <gtest/gtest.h>

#include <string>

#include "server/core/ban_lists.h"
#include "server_fakes.h"

namespace tovrel::server {
namespace {

using testing::Ip;

// Checks ban handling from the bottom up: a single address, whole IP and GUID lines, the expiry
// rule, then complete files loaded into BanLists and matched. The table tests compare parsed
// values only for rows that should be accepted. The current time is passed in as a plain number,
// so no result depends on the clock.
TEST(BanLists, Ipv4FormsOfInetAddr) {
  // The last part of an address fills all the bytes left: in 10.1.258 it covers two, and 258 = 1 *
  // 256 + 2 gives 10.1.1.2. A leading 0 means octal, so 010 is 8 while 09 is refused.
  struct Case {
    const char* text;
    bool ok;
    uint32_t address;
  } cases[] = {
      {"192.168.1.20", true, Ip(192, 168, 1, 20)},
      {"10.1", true, Ip(10, 0, 0, 1)},
      {"10.1.258", true, Ip(10, 1, 1, 2)},
      {"0x7f.1", true, Ip(127, 0, 0, 1)},
      {"010.0.0.1", true, Ip(8, 0, 0, 1)},
      {"3232235777", true, Ip(192, 168, 1, 1)},
      {"255.255.255.255", true, Ip(255, 255, 255, 255)},
      {"256.1.1.1", false, 0},
      {"1.2.3.4.5", false, 0},
      {"1.2.3.", false, 0},
      {"09.1.1.1", false, 0},
      {"0x", false, 0},
      {"banned", false, 0},
      {"1.2.3.4x", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t a = 0;
    EXPECT_EQ(ParseIpv4(c.text, std::strlen(c.text), &a), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.address) << c.text;
    }
  }
}

// The prefix sets the base of the expiry: 0x10 is 16 and 010 is 8. A missing or unreadable number
// gives -1, permanent, and one too large for 32 bits is clamped to INT32_MAX.
TEST(BanLists, IpLinesReadLikeScanfWithBaseDetection) {
  struct Case {
    const char* line;
    bool ok;
    int32_t expiry;
  } cases[] = {
      {"1.2.3.4", true, -1},
      {"  1.2.3.4\t1800000000 trailing words", true, 1800000000},
      {"1.2.3.4 0x10", true, 16},
      {"1.2.3.4 010", true, 8},
      {"1.2.3.4 -1", true, -1},
      {"1.2.3.4 0", true, 0},
      {"1.2.3.4 soon", true, -1},        // no number: the ban stays permanent
      {"1.2.3.4 99999999999", true, INT32_MAX},
      {"# 1.2.3.4", false, 0},
      {"", false, 0},
      {"1.2.3.4\r", true, -1},           // CR of a CRLF line ending
  };
  for (const auto& c : cases) {
    IpBan ban{};
    EXPECT_EQ(ParseIpBanLine(c.line, std::strlen(c.line), &ban), c.ok) << c.line;
    if (c.ok) {
      EXPECT_EQ(ban.addressNet, Ip(1, 2, 3, 4)) << c.line;
      EXPECT_EQ(ban.expiry, c.expiry) << c.line;
    }
  }
}

TEST(BanLists, TheIpTokenIsCutAtFifteenCharactersAndTheRestReadsAsExpiry) {
  // "%15s %li": the first 15 characters are the address, the rest of the word is the expiry.
  const char line[] = "001.002.003.0041234";
  IpBan ban{};
  ASSERT_TRUE(ParseIpBanLine(line, sizeof line - 1, &ban));
  EXPECT_EQ(ban.addressNet, Ip(1, 2, 3, 4));
  EXPECT_EQ(ban.expiry, 1234);
}

// With 31 digits the last pair is incomplete, and a number after the space must not fill it.
// Either letter case is accepted, but text before the GUID is not.
TEST(BanLists, GuidLinesNeedSixteenHexPairs) {
  const std::string guid = "0002FB1CA5754D9FCC07F4A7D833D9E8";
  struct Case {
    std::string line;
    bool ok;
    int32_t expiry;
  } cases[] = {
      {guid, true, -1},
      {"0002fb1ca5754d9fcc07f4a7d833d9e8 0x20", true, 32},
      {guid.substr(0, 31), false, 0},
      {guid.substr(0, 31) + " 100", false, 0},
      {"0002fb1ca5754d9fcc07f4a7d833d9eg", false, 0},
      {"player 0002fb1ca5754d9fcc07f4a7d833d9e8", false, 0},
  };
  for (const auto& c : cases) {
    GuidBan ban{};
    EXPECT_EQ(ParseGuidBanLine(c.line.data(), c.line.size(), &ban), c.ok) << c.line;
    if (c.ok) {
      // Bytes are stored in the order of the text: pair 0 is 00, pair 3 is 1C and pair 15 is E8.
      EXPECT_EQ(ban.guid[0], 0x00);
      EXPECT_EQ(ban.guid[3], 0x1c);
      EXPECT_EQ(ban.guid[15], 0xe8);
      EXPECT_EQ(ban.expiry, c.expiry);
    }
  }
}

// Only -1 means permanent. Other values must be greater than now, so an expiry equal to now is
// already over, and 0 and -2 count as past times.
TEST(BanLists, ActiveWhenPermanentOrInTheFuture) {
  const int64_t now = 1700000000;
  EXPECT_TRUE(BanActive(-1, now));
  EXPECT_TRUE(BanActive(1700003600, now));
  EXPECT_FALSE(BanActive(1700000000, now));
  EXPECT_FALSE(BanActive(1600000000, now));
  EXPECT_FALSE(BanActive(0, now));
  EXPECT_FALSE(BanActive(-2, now));
}

TEST(BanLists, FirstActiveEntryDecidesAndInactiveOnesAreSkipped) {
  BanLists bans;
  const std::string file = "1.2.3.4 100\r\ncomment line\n\n1.2.3.4 -1\n5.6.7.8 1700003600\n";
  EXPECT_EQ(bans.LoadIpFile(file.data(), file.size()), BanLoad::Ok);
  EXPECT_EQ(bans.IpCount(), 3u);
  EXPECT_TRUE(bans.MatchIp(Ip(1, 2, 3, 4), 1700000000));
  EXPECT_TRUE(bans.MatchIp(Ip(5, 6, 7, 8), 1700000000));
  EXPECT_FALSE(bans.MatchIp(Ip(5, 6, 7, 8), 1700003600));  // expired at that moment
  EXPECT_FALSE(bans.MatchIp(Ip(9, 9, 9, 9), 1700000000));
}

TEST(BanLists, KeepsTheFirst1024ValidLines) {
  std::string ipFile;
  std::string guidFile;
  for (int i = 0; i < 1025; ++i) {
    ipFile += "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\n";
    char guid[40];
    std::snprintf(guid, sizeof guid, "%032x\n", i);
    guidFile += guid;
  }
  BanLists bans;
  EXPECT_EQ(bans.LoadIpFile(ipFile.data(), ipFile.size()), BanLoad::TooMany);
  EXPECT_EQ(bans.IpCount(), 1024u);
  EXPECT_EQ(bans.LoadGuidFile(guidFile.data(), guidFile.size()), BanLoad::TooMany);
  EXPECT_EQ(bans.GuidCount(), 1024u);
  // Cutting at the start of that last line leaves exactly 1024, which must still load as Ok.
  const std::string exactly = ipFile.substr(0, ipFile.rfind("10.0.4.0"));
  bans.Clear();
  EXPECT_EQ(bans.LoadIpFile(exactly.data(), exactly.size()), BanLoad::Ok);
}

}  // namespace
}  // namespace tovrel::server
