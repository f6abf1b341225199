// The per-address limits without sockets: address ranges, the report bucket over time, the
// throttled refusal lines, the connection count per address.
#include "peer_limits.h"

#include <gtest/gtest.h>

namespace tovrel::mastersrv {
namespace {

TEST(PeerLimits, AddressRangesAndTheirFaults) {
  std::vector<Ipv4Range> ranges;
  std::string error;
  ASSERT_TRUE(ParseIpv4Ranges("203.0.113.0/24,198.51.100.7,0.0.0.0/0", &ranges, &error)) << error;
  ASSERT_EQ(ranges.size(), 3u);
  ASSERT_TRUE(ParseIpv4Ranges("203.0.113.0/24,198.51.100.7", &ranges, &error)) << error;
  const std::pair<const char*, bool> addresses[] = {
      {"203.0.113.0", true}, {"203.0.113.255", true}, {"203.0.112.255", false}, {"203.0.114.0", false},
      {"198.51.100.7", true}, {"198.51.100.8", false}, {"8.8.8.8", false},
  };
  for (const auto& [text, inside] : addresses) {
    uint32_t address = 0;
    ASSERT_TRUE(ParseIpv4(text, &address));
    EXPECT_EQ(InRanges(ranges, address), inside) << text;
  }
  const char* faults[] = {"", "203.0.113.0/", "203.0.113.0/33", "203.0.113.1/24", "10.0.0.0/8,", "host.example",
                          "10.0.0.0/+8", "10.0.0.0/-1", "10.0.0.0/008", "::1"};
  for (const char* text : faults) {
    EXPECT_FALSE(ParseIpv4Ranges(text, &ranges, &error)) << text;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(PeerAddress("10.1.2.3:2304"), 0x0A010203u);
  EXPECT_EQ(PeerAddress("garbage"), 0u);
}

TEST(PeerLimits, TheReportBucketRefillsAtTheRateAndRefusesWithThrottledLines) {
  ReportGateOptions options;
  options.perMinute = 600;  // the bucket holds max(600, 512) = 600, ten a second come back
  ReportGate gate(options);
  std::vector<std::string> log;
  int64_t now = 1000000;
  for (int i = 0; i < 600; ++i) ASSERT_TRUE(gate.Admit("198.51.100.4:1", now, &log)) << i;
  EXPECT_FALSE(gate.Admit("198.51.100.4:2", now, &log));
  EXPECT_TRUE(gate.Admit("198.51.100.5:1", now, &log));  // another address has a bucket of its own
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(gate.Admit("198.51.100.4:3", now + 50, &log));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "198.51.100.4:2: report refused: 198.51.100.4 is over --report-rate 600 a minute; closing");

  now += 1000;  // a second later: ten more, and the refusal line may be written again...
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(gate.Admit("198.51.100.4:4", now, &log)) << i;
  EXPECT_FALSE(gate.Admit("198.51.100.4:5", now, &log));
  EXPECT_EQ(log.size(), 1u);  // ...but not within ten seconds of the last
  now += 10000;
  EXPECT_TRUE(gate.Admit("198.51.100.4:6", now, &log));
  for (int i = 0; i < 100; ++i) gate.Admit("198.51.100.4:7", now, &log);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "198.51.100.4:7: report refused: 198.51.100.4 is over --report-rate 600 a minute; closing "
                    "(and 6 more like it not logged)");
}

TEST(PeerLimits, ReportsFromOutsideTheListedNetworksAreRefused) {
  ReportGateOptions options;
  std::string error;
  ASSERT_TRUE(ParseIpv4Ranges("203.0.113.0/24", &options.allowed, &error));
  options.allowedText = "203.0.113.0/24";
  ReportGate gate(options);
  std::vector<std::string> log;
  EXPECT_TRUE(gate.Admit("203.0.113.9:27015", 0, &log));
  EXPECT_FALSE(gate.Admit("8.8.8.8:27015", 0, &log));
  EXPECT_FALSE(gate.Admit("1.1.1.1:27015", 1, &log));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "8.8.8.8:27015: report refused: 8.8.8.8 is not in --report-from 203.0.113.0/24; closing");
}

TEST(PeerLimits, ConnectionsPerAddressAreCountedUntilClosed) {
  AddressConnections open(2);
  EXPECT_TRUE(open.TryOpen(1));
  EXPECT_TRUE(open.TryOpen(1));
  EXPECT_FALSE(open.TryOpen(1));
  EXPECT_TRUE(open.TryOpen(2));
  open.Closed(1);
  EXPECT_TRUE(open.TryOpen(1));
  EXPECT_FALSE(open.TryOpen(1));
  open.Closed(3);  // never opened: ignored
  EXPECT_TRUE(open.TryOpen(2));
  EXPECT_FALSE(open.TryOpen(2));
}

}  // namespace
}  // namespace tovrel::mastersrv
