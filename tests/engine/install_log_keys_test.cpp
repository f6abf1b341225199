// The registry lines a log's uninstall entry vouches for, and when they are handed over.
#include <gtest/gtest.h>

#include <vector>

#include "engine_test_support.h"
#include "install_log.h"
#include "install_log_keys.h"

// Only K, C and A entries pass, in their recorded order and with the letter in either case. "K:"
// is dropped because nothing follows the colon, and "C;.vsk" because the separator is wrong.
TEST(InstallLogKeys, OnlyMachineClassAndFileTypeLinesAreVouchedFor)
{
  const StringList entries = {L"F:C:\\G\\a.exe",          L"K:Software\\Quellon\\Veskar", L"D:C:\\G",
                              L"C:.vsk",                 L"A:.vsk:Veskar",               L"U:Software\\Quellon:Lang",
                              L"k:Software\\Quellon",    L"K:",                          L"W:C:\\G\\a.exe",
                              L"P:M:C:\\G\\",            L"C;.vsk"};
  EXPECT_EQ(RegistryUndoLines(entries),
            (std::vector<std::wstring>{L"K:Software\\Quellon\\Veskar", L"C:.vsk", L"A:.vsk:Veskar",
                                       L"k:Software\\Quellon"}));
}

TEST(InstallLogKeys, OnlyCompleteLogsReachTheWrittenHandler)
{
  EngineScratch scratch;
  CSetupObject setup;
  setup.installFolder = scratch.Folder();
  // The folder "missing" is never created, so the first log cannot be opened while the second can.
  for (const wchar_t* name : {L"missing\\First.log", L"Second.log"})
  {
    setup.logGroups.emplace_back(new CSetupLogFileItem);
    setup.logGroups.back()->groupList = {name};
    setup.logGroups.back()->name = name;
  }
  AddUndoEntry(setup, L"Second.log", L'K', L"Software\\Quellon");
  std::vector<std::wstring> written;
  std::vector<StringList> entries;
  // The handler fills local vectors by reference, so the previous handler is put back as soon as
  // the logs are written.
  const LogWrittenHandler previous = SetLogWrittenHandler([&](const CSetupLogFileItem& group) {
    written.push_back(group.name);
    entries.push_back(group.entries);
  });
  // One failed log makes the whole result false, yet the second log is still written and handed
  // over.
  EXPECT_FALSE(WriteInstallLogs(setup));
  SetLogWrittenHandler(previous);
  EXPECT_EQ(written, (std::vector<std::wstring>{L"Second.log"}));
  // The handler sees the log as written: its own "F:" line included.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0], (StringList{L"K:Software\\Quellon", L"F:" + scratch.Folder() + L"Second.log"}));
}
