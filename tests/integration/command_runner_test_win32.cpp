// The run-after list: each program runs from the install folder with its quoted path and
// arguments, is waited for, and is deleted afterwards.
#include <gtest/gtest.h>

#include "command_runner.h"
#include "integration_fixture_win32.h"

namespace {

// StartCommandRunner is polled: the first call starts the list, later calls return false while it
// runs, and true means it has finished. The recorder writes one line per run, with program path,
// command line and working folder split by bars, so the record shows the order as well.
TEST(CommandRunner, RunsWaitsAndDeletesInOrder) {
  const std::wstring folder = MakeScratchFolder(L"IntegRun");
  // Beside the folder, not in it, so removing the folder does not reach it and it is deleted by
  // name.
  const std::wstring record = folder + L"-record.txt";
  const std::string recordPath = Narrow(record);
  const std::string sleep = "300";
  SetVariable("STANDIN_RUNAFTER_LOG", &recordPath);
  SetVariable("STANDIN_RUNAFTER_SLEEP_MS", &sleep);
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\runafter-recorder.exe", folder, L"vcredist.exe"));
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\runafter-recorder.exe", folder, L"second tool.exe"));
  SetFileAttributesW((folder + L"\\second tool.exe").c_str(), FILE_ATTRIBUTE_READONLY);

  CSetupObject setup;
  setup.installFolder = folder;
  // missing.exe is never copied, so the list must pass over it and still reach the next entry. The
  // empty arguments of the last one must leave nothing after the closing quote.
  setup.runAfterList = {{L"vcredist.exe", L"/q"}, {L"missing.exe", L"/x"}, {L"second tool.exe", L""}};

  EXPECT_FALSE(StartCommandRunner(setup));  // started
  EXPECT_FALSE(StartCommandRunner(setup));  // still running
  int ticks = 0;
  while (!StartCommandRunner(setup) && ticks < 3000) {
    Sleep(10);
    ++ticks;
  }
  // One program of 300 ms fills about 30 ticks of 10 ms at most, so passing 30 takes the second
  // wait as well.
  EXPECT_GT(ticks, 30);  // two programs of 300 ms each were waited for
  EXPECT_EQ(setup.commandRunnerThread, nullptr);
  WaitCommandRunner(setup);

  const std::string f = Narrow(folder);
  EXPECT_EQ(ReadLines(record), (std::vector<std::string>{
                                   f + "\\vcredist.exe|\"" + f + "\\vcredist.exe\" /q|" + f,
                                   f + "\\second tool.exe|\"" + f + "\\second tool.exe\"|" + f,
                               }));
  EXPECT_FALSE(FileExists(folder + L"\\vcredist.exe"));
  EXPECT_FALSE(FileExists(folder + L"\\second tool.exe"));
  SetVariable("STANDIN_RUNAFTER_LOG", nullptr);
  SetVariable("STANDIN_RUNAFTER_SLEEP_MS", nullptr);
  DeleteFileW(record.c_str());
  RemoveTree(folder);
}

TEST(CommandRunner, WaitJoinsARunningRunner) {
  const std::wstring folder = MakeScratchFolder(L"IntegWait");
  const std::string sleep = "200";
  SetVariable("STANDIN_RUNAFTER_SLEEP_MS", &sleep);
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\runafter-recorder.exe", folder, L"tool.exe"));
  CSetupObject setup;
  // The folder ends in a backslash here and not in the test above; both spellings must work.
  setup.installFolder = folder + L"\\";
  setup.runAfterList = {{L"tool.exe", L""}};
  EXPECT_FALSE(StartCommandRunner(setup));
  WaitCommandRunner(setup);
  EXPECT_FALSE(setup.commandRunnerRunning);
  EXPECT_EQ(setup.commandRunnerThread, nullptr);
  EXPECT_FALSE(FileExists(folder + L"\\tool.exe"));
  WaitCommandRunner(setup);  // nothing left to wait for
  SetVariable("STANDIN_RUNAFTER_SLEEP_MS", nullptr);
  RemoveTree(folder);
}

}  // namespace
