// Server and client schedules around the exchange: when it runs and what is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scripted_master_io.h"
#include "tovrel/master/master_schedule.h"

namespace tovrel::master {
namespace {

using testing::DataAnswer;
using testing::Le32;
using testing::ScriptedMasterIo;

struct Printed {
  std::vector<std::string> lines;
  static void Print(void* context, const char* text) {
    static_cast<Printed*>(context)->lines.push_back(text);
  }
};

class ScheduleTest : public ::testing::Test {
 protected:
  ScriptedMasterIo io;
  Printed printed;
  // Built from io, so io must stay declared above it: members are constructed in the order of
  // their declaration. The fixture sets no print function here, so printed receives only the
  // schedule's own lines.
  MasterExchange server{io, ServerExchangeConfig(69, "m", 2313)};
  ServerMasterSchedule schedule;

  ScheduleAction ServerRun(uint32_t now, bool players) {
    // MarkDue comes first so that a schedule whose time has come can start its exchange in the
    // same call.
    schedule.MarkDue(now);
    return schedule.Advance(now, players, server, &Printed::Print, &printed);
  }
};

TEST_F(ScheduleTest, DueAtTheFirstRunButContactsNobodyWithoutPlayers) {
  EXPECT_TRUE(schedule.Idle());
  ServerRun(0, false);
  EXPECT_EQ(schedule.State(), MasterSchedule::Due);
  // Ten calls up to 450000 ms pass the 115 second interval several times. Without players the
  // schedule stays Due and no socket is opened.
  for (uint32_t t = 0; t < 500000; t += 50000) ServerRun(t, false);
  EXPECT_EQ(schedule.State(), MasterSchedule::Due);
  EXPECT_EQ(io.socketsOpened, 0);
}

TEST_F(ScheduleTest, DoneReturnsToIdleFor115Seconds) {
  // One NotReady holds the first call in the handshake, which makes the Running state visible.
  io.polls = {ConnectPoll::NotReady};
  ServerRun(10, true);
  EXPECT_EQ(schedule.State(), MasterSchedule::Running);
  EXPECT_EQ(schedule.Timer().interval, 0u);
  io.Feed(Le32(69));
  io.Feed(Le32(130));
  io.Feed(DataAnswer().Bytes());
  EXPECT_EQ(ServerRun(20, false), ScheduleAction::Continue);  // running goes on without players
  EXPECT_TRUE(schedule.Idle());
  // The pause counts from the end of the exchange at 20, not from its start at 10: counted from 10
  // it would already be over here.
  ServerRun(20 + 114999, true);
  EXPECT_TRUE(schedule.Idle());
  ServerRun(20 + 115000, true);
  EXPECT_NE(schedule.State(), MasterSchedule::Idle);
  EXPECT_TRUE(printed.lines.empty());
}

TEST_F(ScheduleTest, FailedStaysDueAndRetriesAfter115Seconds) {
  io.polls = {ConnectPoll::Refused, ConnectPoll::Refused};
  ServerRun(0, true);
  EXPECT_EQ(schedule.State(), MasterSchedule::Due);
  EXPECT_EQ(printed.lines.back(), "Update attempt failed");
  // The failed attempt was at 0, so 114999 is 1 ms too early and the socket count stays at 1; at
  // 115000 the second attempt opens another.
  ServerRun(114999, true);
  EXPECT_EQ(io.socketsOpened, 1);
  ServerRun(115000, true);
  EXPECT_EQ(io.socketsOpened, 2);
  EXPECT_EQ(schedule.State(), MasterSchedule::Due);
}

TEST_F(ScheduleTest, UpdatedAsksForARestart) {
  io.Feed(Le32(70));
  io.Feed(Le32(3));
  io.Feed({1, 2, 3});
  // Everything needed has already arrived, so one call goes from due through the download to
  // Restart.
  EXPECT_EQ(ServerRun(0, true), ScheduleAction::Restart);
  EXPECT_TRUE(schedule.Idle());
  EXPECT_EQ(printed.lines, std::vector<std::string>{"Update successfully completed. Restarting..."});
}

TEST(ClientScheduleTest, RunsOnlyWhileAnUpdateIsWantedAndRetriesAfter15Seconds) {
  ScriptedMasterIo io;
  Printed printed;
  ExchangeConfig config = ClientExchangeConfig(130, "m", 2313);
  config.print = &Printed::Print;
  config.printContext = &printed;
  MasterExchange client(io, config);
  ClientMasterSchedule schedule;
  EXPECT_EQ(schedule.Advance(0, client, &Printed::Print, &printed), ScheduleAction::Continue);
  EXPECT_EQ(io.socketsOpened, 0);

  schedule.RequestUpdate();
  io.polls = {ConnectPoll::Refused};
  schedule.Advance(1000, client, &Printed::Print, &printed);
  // The exchange gives the reason first, then the schedule adds its general line. Both go to the
  // same list because the configuration above names the same print function.
  EXPECT_EQ(printed.lines, (std::vector<std::string>{"Could not connect to QV Master", "Update attempt failed"}));
  schedule.Advance(1000 + 14999, client, &Printed::Print, &printed);
  EXPECT_EQ(io.socketsOpened, 1);

  io.Feed(Le32(130));  // up to date after all
  schedule.Advance(1000 + 15000, client, &Printed::Print, &printed);
  // Hearing its own version 130 ends the exchange as Done, and that clears the request, so the
  // client stops asking until RequestUpdate is called again.
  EXPECT_FALSE(schedule.UpdateWanted());
  EXPECT_EQ(io.socketsOpened, 2);

  schedule.RequestUpdate();
  // The identity must name the client kind and the announced 131, or the exchange would reject the
  // file and no restart would follow.
  io.signedAs = {crypto::kUpdateKindClient, 131};
  io.Feed(Le32(131));
  io.Feed(Le32(2));
  io.Feed({9, 9});
  EXPECT_EQ(schedule.Advance(1000 + 30000, client, &Printed::Print, &printed), ScheduleAction::Restart);
  EXPECT_FALSE(schedule.UpdateWanted());
  EXPECT_EQ(printed.lines.back(), "Update successfully completed. Restarting...");
}

}  // namespace
}  // namespace tovrel::master
