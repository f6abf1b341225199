// Install-log groups: recording, the log files and the rollback on a scratch tree.
#include <gtest/gtest.h>

#include <vector>

#include "engine_test_support.h"
#include "install_log.h"

namespace {

// The group list runs from the outermost log to the group's own, so the last name becomes the
// group's name and the list must not be empty. The reference stays valid when more groups are
// added, because the list holds pointers to the groups.
CSetupLogFileItem& AddGroup(CSetupObject& setup, StringList groupList, std::wstring key)
{
  setup.logGroups.emplace_back(new CSetupLogFileItem);
  CSetupLogFileItem& group = *setup.logGroups.back();
  group.groupList = std::move(groupList);
  group.name = group.groupList.back();
  group.uninstallKeyName = std::move(key);
  return group;
}

TEST(InstallLog, AddUndoEntryKeepsOneCopyAndDropsUnknownGroups)
{
  CSetupObject setup;
  CSetupLogFileItem& game = AddGroup(setup, {L"Uninstall.log"}, L"Game");
  AddUndoEntry(setup, L"Uninstall.log", L'F', L"C:\\G\\a.exe");
  AddUndoEntry(setup, L"Uninstall.log", L'F', L"C:\\G\\a.exe");  // same entry: kept once
  AddUndoEntry(setup, L"Uninstall.log", L'F', L"C:\\G\\A.exe");  // differs in case: a new entry
  AddUndoEntry(setup, L"uninstall.log", L'F', L"C:\\G\\b.exe");  // group names are case-sensitive
  // No group has this name, so the entry is dropped without creating one.
  AddUndoEntry(setup, L"Other.log", L'F', L"C:\\G\\c.exe");
  EXPECT_EQ(game.entries, (StringList{L"F:C:\\G\\a.exe", L"F:C:\\G\\A.exe"}));
}

TEST(InstallLog, ProtectMarkerAndProductEntries)
{
  CSetupObject setup;
  CSetupLogFileItem& outer = AddGroup(setup, {L"Uninstall.log"}, L"Game");
  CSetupLogFileItem& inner = AddGroup(setup, {L"Uninstall.log", L"Addon.log"}, L"Addon");
  // The marker goes to each open group. The second call adds nothing, since an equal entry is
  // already there.
  setup.openLogGroups = {L"Uninstall.log", L"Addon.log"};
  RecordProtectMarker(setup);
  RecordProtectMarker(setup);
  // Only the inner group is a product group, so the outer one gets no "P:" lines. The install
  // folder is recorded as a "P:M:" line after the first product entry, not at the end.
  setup.productLogGroups = {L"Addon.log"};
  setup.pEntries = {L"Patch 1", L"readme"};
  setup.installFolder = L"C:\\Games\\Quellon";
  RecordProductEntries(setup);
  EXPECT_EQ(outer.entries, (StringList{L"Q:protect"}));
  EXPECT_EQ(inner.entries,
            (StringList{L"Q:protect", L"P:Patch 1", L"P:M:C:\\Games\\Quellon", L"P:readme"}));
}

TEST(InstallLog, NestedGroupsWriteUtf8CrLfLogsListingThemselves)
{
  EngineScratch scratch;
  CSetupObject setup;
  setup.installFolder = scratch.Folder();
  AddGroup(setup, {L"Uninstall.log"}, L"Quellon");
  // The non-ASCII letter in the key name shows that the text is converted: it must arrive in the
  // file as the two UTF-8 bytes c3 b6.
  AddGroup(setup, {L"Uninstall.log", L"Remove.log"}, L"Quellon Add\u00f6n");
  const std::wstring file = scratch / L"addon.pak";
  for (const wchar_t* group : {L"Uninstall.log", L"Remove.log"})
    AddUndoEntry(setup, group, L'F', file);
  setup.logGroups[0]->entries.push_back(L"");  // empty entries are not written

  EXPECT_TRUE(WriteInstallLogs(setup));
  const std::string folder = EngineUtf8(scratch.Folder());
  const std::string pak = EngineUtf8(file);
  // The first line is the uninstall key name and the entries follow. The outer log also lists the
  // inner log's file, so undoing the outer installation covers both; the inner log lists only
  // itself.
  EXPECT_EQ(ReadBytes(scratch / L"Uninstall.log"), "Quellon\r\nF:" + pak + "\r\nF:" + folder +
                                                       "Uninstall.log\r\nF:" + folder + "Remove.log\r\n");
  EXPECT_EQ(ReadBytes(scratch / L"Remove.log"),
            "Quellon Add\xc3\xb6n\r\nF:" + pak + "\r\nF:" + folder + "Remove.log\r\n");
}

TEST(InstallLog, AnUnwritableLogDoesNotStopTheOthers)
{
  EngineScratch scratch;
  CSetupObject setup;
  setup.installFolder = scratch.Folder();
  // The log that fails comes first, so writing the second one proves that the loop went on.
  AddGroup(setup, {L"missing\\First.log"}, L"First");
  AddGroup(setup, {L"Second.log"}, L"Second");
  EXPECT_FALSE(WriteInstallLogs(setup));
  EXPECT_EQ(ReadBytes(scratch / L"Second.log"), "Second\r\nF:" + EngineUtf8(scratch.Folder()) + "Second.log\r\n");
}

TEST(InstallLog, RollbackUndoesEachGroupBackwardsAndKeepsFoldersInUse)
{
  EngineScratch scratch;
  CSetupObject setup;
  CSetupLogFileItem& group = AddGroup(setup, {L"Uninstall.log"}, L"Game");
  // "old" held a file before the installation: its D entry must not remove it.
  WriteBytes(scratch / L"old\\keep.txt", "keep");
  const std::wstring game = scratch / L"game";
  const std::wstring data = game + L"\\data";
  WriteBytes(data + L"\\a.pak", "a");
  WriteBytes(game + L"\\run.exe", "r");
  WriteBytes(scratch / L"old\\new.txt", "n");
  // Undone from the end, the files go before the folders that hold them: a.pak, then data, then
  // game, which run.exe has already left. The folder "old" is tried after new.txt is gone but
  // still holds keep.txt, so it stays. A file that no longer exists and entries without a letter
  // and colon must not stop the run.
  group.entries = {L"D:" + game, L"D:" + data, L"F:" + data + L"\\a.pak", L"f:" + game + L"\\run.exe",
                   L"D:" + (scratch / L"old"), L"F:" + (scratch / L"old\\new.txt"), L"F:" + (scratch / L"gone"),
                   L"X", L"F-bad", L"K:Software\\Quellon", L"P:text"};
  std::vector<std::wstring> undone;
  // Replacing the K handler lets the test see the text passed on, and keeps the entry away from
  // the handler set before.
  UndoHandler previousK = SetUndoHandler(L'K', [&](const std::wstring& text) { undone.push_back(text); });
  RollbackInstallation(setup);
  SetUndoHandler(L'K', previousK);

  EXPECT_FALSE(Exists(game));
  EXPECT_FALSE(Exists(scratch / L"old\\new.txt"));
  EXPECT_TRUE(Exists(scratch / L"old\\keep.txt"));
  EXPECT_EQ(undone, (std::vector<std::wstring>{L"Software\\Quellon"}));
  EXPECT_EQ(group.entries.size(), 11u);  // the rollback works from memory and keeps the entries
}

// Entries run backwards within a group, but the groups themselves run in list order: 3, 2, 1 from
// the first, then 4 from the second. The lower-case "c:2" reaches the handler set for C.
TEST(InstallLog, RollbackOrderIsLastRecordedFirst)
{
  CSetupObject setup;
  AddGroup(setup, {L"A.log"}, L"A").entries = {L"K:1", L"c:2", L"K:3"};
  AddGroup(setup, {L"B.log"}, L"B").entries = {L"C:4"};
  std::vector<std::wstring> order;
  auto record = [&](const std::wstring& text) { order.push_back(text); };
  UndoHandler previousK = SetUndoHandler(L'K', record);
  UndoHandler previousC = SetUndoHandler(L'C', record);
  RollbackInstallation(setup);
  // Both handlers write to a local vector, so both are restored before the result is checked.
  SetUndoHandler(L'K', previousK);
  SetUndoHandler(L'C', previousC);
  EXPECT_EQ(order, (std::vector<std::wstring>{L"3", L"2", L"1", L"4"}));
}

}  // namespace
