// The console list ("players") and the client list (opcode 10).
#include <gtest/gtest.h>

#include "server/core/player_lists.h"
#include "server_fakes.h"

namespace tovrel::server {
namespace {

using testing::ServerFixture;

// Compares the whole text of both player lists with expected strings, so a change of one space or
// digit shows up. Players join through ServerFixture; the console list is then read from what the
// core printed or built straight from the slot table, as the client list is. Both lists skip free
// slots and end with a count.
const std::string kConsoleHeader =
    "Players on server:\n[#] [Name] [IP Address]:[Port] [GUID]\n----------------------------------------";

TEST(PlayerLists, ConsoleCommandIsCaseInsensitiveAndExact) {
  struct Case {
    const char* command;
    bool list;
  } cases[] = {{"players", true}, {"PLAYERS", true}, {"Players", true},   {"players ", false},
               {"", false},       {"player", false}, {"kick 1", false}};
  for (const auto& c : cases) {
    ServerFixture f;
    f.core.Command(c.command);
    ASSERT_EQ(f.seam.printed.size(), 1u);
    if (c.list) {
      EXPECT_EQ(f.seam.printed[0], kConsoleHeader + "\n(0 players in total)") << c.command;
    } else {
      // A trailing space or a missing letter ends here, because the command is neither trimmed nor
      // matched by prefix.
      EXPECT_EQ(f.seam.printed[0], "Unknown command") << c.command;
    }
  }
}

TEST(PlayerLists, ListsUsedSlotsWithGapsCutNamesAndDashForNoGuid) {
  ServerFixture f;
  f.Join(0, "Alice", "player-one");
  f.Join(1, "ThisNameIsThirtyCharactersLong");
  f.Join(2, "Carol");
  f.core.PlayerLeft(1);
  // The joins printed lines of their own; without this the list would not be the single entry
  // checked below.
  f.seam.printed.clear();
  f.core.Command("players");
  ASSERT_EQ(f.seam.printed.size(), 1u);
  EXPECT_EQ(f.seam.printed[0], kConsoleHeader +
                                   "\n0 Alice 10.0.0.1:27000 0002fb1ca5754d9fcc07f4a7d833d9e8"
                                   "\n2 Carol 10.0.0.3:27002 -"
                                   "\n(2 players in total)");
  f.Join(1, "ThisNameIsThirtyCharactersLong");
  const PlayerListText client = BuildClientPlayerList(&f.core.Player(0), kMaxPlayers, 10);
  ASSERT_TRUE(client.buffer);
  // The leading newline is the opcode byte, since 10 is also the code of the newline character.
  // Slot 1 shows the 30-character name cut to 24.
  EXPECT_EQ(std::string(client.buffer.get(), client.length),
            "\nPlayers on server:\n[#] [Name] [GUID]\n------------------------------"
            "\n0 Alice 0002fb1ca5754d9fcc07f4a7d833d9e8"
            "\n1 ThisNameIsThirtyCharacte -"
            "\n2 Carol -"
            "\n(3 players in total)");
}

TEST(PlayerLists, FullTableOfLongestLinesFitsItsBuffer) {
  ServerFixture f;
  const std::string name(40, 'n');
  for (uint32_t id = 0; id < kMaxPlayers; ++id) {
    f.core.PlayerJoined(id, testing::Ip(255, 255, 255, 255), testing::Port(65535), name.c_str(), "id", 2);
  }
  const PlayerListText console = BuildConsolePlayerList(&f.core.Player(0), kMaxPlayers);
  ASSERT_TRUE(console.buffer);
  // Numbers 0 to 9 take one digit, 10 to 99 two and 100 to 127 three, so 10 lines are two
  // characters below the maximum, 90 are one below and 28 reach it.
  EXPECT_EQ(console.length, kConsoleHeader.size() + 10 * (kConsoleLineMax - 2) + 90 * (kConsoleLineMax - 1) +
                                28 * kConsoleLineMax + std::string("\n(128 players in total)").size());
  EXPECT_EQ(console.buffer[console.length], '\0');
}

}  // namespace
}  // namespace tovrel::server
