// Ban reload from the module's folder, kicks at reload and at join, texts of the reload.
#include <gtest/gtest.h>

#include "server_fakes.h"

namespace tovrel::server {
namespace {

using testing::ServerFixture;

const char kGuidOfPlayerOne[] = "0002fb1ca5754d9fcc07f4a7d833d9e8";

TEST(ServerBans, FirstRunLoadsTheFilesEvenWithoutPlayersAndReloadsEveryFiveMinutes) {
  ServerFixture f;
  f.seam.files["ipbans.txt"] = "10.0.0.1\n";
  f.Run();
  EXPECT_EQ(f.core.Bans().IpCount(), 1u);
  f.seam.files["ipbans.txt"] = "10.0.0.1\n10.0.0.2\n";
  f.Advance(kBanReloadMs - 1);
  f.Run();
  EXPECT_EQ(f.core.Bans().IpCount(), 1u);
  f.Advance(1);
  f.Run();
  EXPECT_EQ(f.core.Bans().IpCount(), 2u);
  f.seam.files.erase("ipbans.txt");  // a removed file empties its list
  f.Advance(kBanReloadMs);
  f.Run();
  EXPECT_EQ(f.core.Bans().IpCount(), 0u);
}

TEST(ServerBans, ReloadKicksAtOnceIpBeforeGuid) {
  ServerFixture f;
  f.Join(0, "ByIp", "player-one");
  f.Join(1, "ByGuid", "player-one");
  f.Join(2, "NoIdentity");
  f.Join(3, "Innocent", "other");
  f.seam.files["ipbans.txt"] = "10.0.0.1\n";
  f.seam.files["guidbans.txt"] = std::string(kGuidOfPlayerOne) + "\n";
  f.Run();
  ASSERT_EQ(f.seam.kicks.size(), 2u);
  EXPECT_EQ(f.seam.kicks[0], std::make_pair(0u, std::string("IP Ban")));
  EXPECT_EQ(f.seam.kicks[1], std::make_pair(1u, std::string("GUID Ban")));
  EXPECT_EQ(f.StateOf(2), PlayerState::Hello);
  EXPECT_EQ(f.StateOf(3), PlayerState::Hello);
}

TEST(ServerBans, JoinChecksTheBansAndDefersTheKick) {
  ServerFixture f;
  f.seam.files["ipbans.txt"] = "10.0.0.1 1700003600\n10.0.0.2 1600000000\n";
  f.seam.files["guidbans.txt"] = std::string("junk\n") + kGuidOfPlayerOne + "\n";
  f.Run();
  f.Join(0, "Banned");            // ban active for one more hour
  f.Join(1, "Expired");           // ban in the past
  f.Join(2, "Guid", "player-one");
  f.Join(3, "NoIdentity");
  EXPECT_TRUE(f.seam.kicks.empty());
  EXPECT_STREQ(f.core.Player(0).kickMessage, "IP Ban");
  EXPECT_STREQ(f.core.Player(1).kickMessage, "");
  EXPECT_STREQ(f.core.Player(2).kickMessage, "GUID Ban");
  EXPECT_STREQ(f.core.Player(3).kickMessage, "");
  f.Run();
  ASSERT_EQ(f.seam.kicks.size(), 2u);
  f.seam.kicks.clear();
  f.seam.unixTime = 1700003600;  // the hour is over: the ban no longer applies at a join
  f.Join(0, "Back");
  EXPECT_STREQ(f.core.Player(0).kickMessage, "");
}

TEST(ServerBans, ReloadTexts) {
  ServerFixture f;
  std::string many;
  for (int i = 0; i < 1025; ++i) many += "10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256) + "\n";
  f.seam.files["ipbans.txt"] = many;
  f.Run();
  EXPECT_EQ(f.seam.printed, (std::vector<std::string>{"Warning: Too many IP bans found"}));
  EXPECT_EQ(f.core.Bans().IpCount(), 1024u);

  ServerFixture g;
  g.seam.noFolder = true;  // the module's folder is unknown: both lists stay empty, no text
  g.seam.files["ipbans.txt"] = "10.0.0.1\n";
  g.Run();
  EXPECT_TRUE(g.core.Bans().Empty());
  EXPECT_TRUE(g.seam.printed.empty());
}

}  // namespace
}  // namespace tovrel::server
