/*
 * Checks which lines of an uninstall log may be acted on and in what order. ClassifyEntry judges
 * one line against an UninstallScope, which holds the install folder, the shortcut folders, the
 * uninstaller's own files and the trust in the registry lines. BuildUninstallPlan does this for a
 * whole log, turns the order round and puts the program's own uninstall entry at the end. The
 * tests start from the same scope and change single fields of it, so a field left alone keeps the
 * value set in Scope().
 */
#include <gtest/gtest.h>

#include "uninstall_plan.h"

namespace {

const wchar_t kGameFolder[] = L"C:\\Games\\Veskar\\";
const wchar_t kMenu[] = L"C:\\users\\p\\Start Menu\\Programs";
const wchar_t kDesktop[] = L"C:\\users\\p\\Desktop";
const wchar_t kOwnEntry[] = L"K:Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Veskar";

// ownEntryExists is not set here and keeps its default, which has to count as an existing entry:
// the test without a vouching entry expects Refuse first and gets Keep only after setting it to
// false.
UninstallScope Scope() {
  UninstallScope scope;
  // The folder ends in a backslash on purpose: the lines for C:\Games\Veskar itself must match it
  // just as well.
  scope.installFolder = kGameFolder;
  scope.shortcutFolders = {kMenu, kDesktop};
  scope.ownProgram = L"C:\\Games\\Veskar\\Uninstall.exe";
  scope.ownLog = L"C:\\Games\\Veskar\\Uninstall.log";
  scope.keyTrust = KeyTrust::Legacy;  // the key rules alone (an entry written by an older installer)
  return scope;
}

}  // namespace

// Refuse is for a line of a known kind whose target is out of bounds or malformed; Keep is for a
// line that needs no action, such as a drive root, a shell folder or an unknown letter. Deferred
// marks the running uninstaller and its log, which other logs in the same folder do not share:
// Addon.log is a plain Undo.
TEST(UninstallPlan, WhatEachLineDoes) {
  struct Case {
    const wchar_t* entry;
    StepAction action;
  } cases[] = {
      {L"F:C:\\Games\\Veskar\\bin\\game.exe", StepAction::Undo},
      {L"f:c:/games/veskar/bin/game.exe", StepAction::Undo},
      {L"F:C:\\Games\\Veskar\\Uninstall.exe", StepAction::Deferred},
      {L"F:c:\\games\\veskar\\UNINSTALL.LOG", StepAction::Deferred},
      {L"F:C:\\Games\\Veskar\\Addon.log", StepAction::Undo},
      {L"F:C:\\users\\p\\Start Menu\\Programs\\Veskar\\Play.lnk", StepAction::Undo},
      {L"F:C:\\users\\p\\Desktop\\Veskar.lnk", StepAction::Undo},
      {L"F:C:\\Windows\\system32\\kernel32.dll", StepAction::Refuse},
      {L"F:C:\\Games\\Veskar\\..\\..\\Windows\\win.ini", StepAction::Refuse},
      {L"F:C:\\Games\\Veskar2\\x", StepAction::Refuse},
      {L"F:C:\\Games\\Veskar", StepAction::Refuse},            // the folder itself is no file of it
      {L"F:bin\\game.exe", StepAction::Refuse},
      {L"D:C:\\Games\\Veskar\\bin", StepAction::Undo},
      {L"D:C:\\Games\\Veskar", StepAction::Undo},
      {L"D:C:\\Games", StepAction::Undo},                      // on the way to the game: only when empty
      {L"D:C:\\", StepAction::Keep},
      {L"D:C:\\users\\p\\Start Menu\\Programs\\Veskar", StepAction::Undo},
      {L"D:C:\\users\\p\\Start Menu\\Programs", StepAction::Keep},   // a shell folder
      {L"D:C:\\Windows", StepAction::Refuse},
      {L"K:Software\\Quellon\\Veskar", StepAction::Undo},
      {L"K:Software\\Microsoft\\Windows\\CurrentVersion\\Run", StepAction::Refuse},
      {L"C:.vsk", StepAction::Undo},
      {L"C:exefile\\shell\\open\\command", StepAction::Refuse},
      {L"U:Software\\Quellon\\Veskar:Language", StepAction::UserValue},
      {L"U:Software\\Microsoft\\Windows\\CurrentVersion\\Run:Veskar", StepAction::Refuse},
      {L"U:Software\\Quellon", StepAction::Refuse},           // no value name separator
      {L"A:.vsk:Veskar", StepAction::Undo},
      {L"A:.exe:Veskar", StepAction::Refuse},
      {L"A:vsk:Veskar", StepAction::Refuse},
      {L"A:.vsk:", StepAction::Refuse},
      {L"G:{0A1B2C3D-0000-1111-2222-333344445555}:C:\\Games\\Veskar\\GameuxInstallHelper.dll", StepAction::Undo},
      {L"G:{0A1B2C3D-0000-1111-2222-333344445555}:C:\\Temp\\GameuxInstallHelper.dll", StepAction::Refuse},
      {L"G:{0A1B2C3D-0000-1111-2222-333344445555}:C:\\Games\\Veskar\\evil.dll", StepAction::Refuse},
      {L"G:{nonsense}:C:\\Games\\Veskar\\GameuxInstallHelper.dll", StepAction::Refuse},
      {L"W:C:\\Games\\Veskar\\bin\\game.exe", StepAction::Firewall},
      {L"W:C:\\Windows\\explorer.exe", StepAction::Refuse},
      {L"P:P:setup", StepAction::Keep},
      {L"P:M:C:\\Games\\Veskar\\", StepAction::Keep},
      {L"Q:protect", StepAction::Keep},
      {L"Z:anything", StepAction::Keep},
      {L"F:", StepAction::Refuse},
      {L"F-C:\\Games\\Veskar\\x", StepAction::Refuse},
  };
  const UninstallScope scope = Scope();
  // Paths are compared after folding, so f:c:/games/veskar/bin/game.exe gets the same answer as
  // the line above it. Veskar2 shows that sharing the first characters of the folder name is not
  // enough.
  for (const Case& c : cases) EXPECT_EQ(ClassifyEntry(c.entry, scope).action, c.action) << c.entry;
}

TEST(UninstallPlan, NewestFirstWithTheOwnUninstallEntryLast) {
  UninstallLog log;
  log.uninstallKeyName = L"Veskar";
  // The own entry stands third of five here, so a plain reversal would leave it in the middle of
  // the plan.
  log.entries = {L"D:C:\\Games\\Veskar", L"F:C:\\Games\\Veskar\\game.exe", kOwnEntry,
                 L"K:Software\\Quellon\\Veskar", L"F:C:\\Games\\Veskar\\Uninstall.log"};
  const std::vector<UninstallStep> plan = BuildUninstallPlan(log, Scope());
  std::vector<std::wstring> order;
  for (const UninstallStep& step : plan) order.push_back(step.entry);
  // Reversing the log puts a folder after the files made in it, and a folder can be removed only
  // once it is empty. The own entry is moved behind even the install folder, so it is still there
  // while the other steps run.
  EXPECT_EQ(order, (std::vector<std::wstring>{L"F:C:\\Games\\Veskar\\Uninstall.log", L"K:Software\\Quellon\\Veskar",
                                              L"F:C:\\Games\\Veskar\\game.exe", L"D:C:\\Games\\Veskar", kOwnEntry}));
  EXPECT_EQ(plan.front().action, StepAction::Deferred);
  EXPECT_EQ(plan.back().action, StepAction::Undo);
}

TEST(UninstallPlan, OwnUninstallEntryIsAddedWhenTheLogLacksItAndNeverInventedFromABadName) {
  UninstallLog log;
  log.uninstallKeyName = L"Veskar";
  log.entries = {L"F:C:\\Games\\Veskar\\game.exe"};
  std::vector<UninstallStep> plan = BuildUninstallPlan(log, Scope());
  // One log line gives two steps, since the own entry is built from the key name and added at the
  // end.
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan.back().entry, kOwnEntry);

  // This name would climb out of the Uninstall key. UninstallEntryKey yields an empty path for
  // such names, and the plan then holds the file line alone.
  log.uninstallKeyName = L"..\\..\\Run";
  plan = BuildUninstallPlan(log, Scope());
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].entry, L"F:C:\\Games\\Veskar\\game.exe");
}

TEST(UninstallPlan, AnInstallFolderAtADriveOrShareRootHoldsNothing) {
  // The root is given with and without its backslash and as a share, because the three fold to
  // different forms of a root.
  for (const wchar_t* root : {L"D:\\", L"D:", L"\\\\srv\\games\\"}) {
    UninstallScope scope = Scope();
    scope.installFolder = root;
    // By path comparison alone D:\game.exe lies below D:, so a root as install folder has to be
    // ruled out separately; otherwise a whole drive would count as the game's.
    EXPECT_EQ(ClassifyEntry(L"F:D:\\game.exe", scope).action, StepAction::Refuse) << root;
    EXPECT_EQ(ClassifyEntry(L"F:\\\\srv\\games\\game.exe", scope).action, StepAction::Refuse) << root;
    EXPECT_EQ(ClassifyEntry(L"D:D:\\Games", scope).action, StepAction::Refuse) << root;
    // The drive root itself is Keep and not Refuse, as it is with a normal install folder.
    EXPECT_EQ(ClassifyEntry(L"D:D:\\", scope).action, StepAction::Keep) << root;
    EXPECT_EQ(ClassifyEntry(L"W:D:\\game.exe", scope).action, StepAction::Refuse) << root;
  }
}

TEST(UninstallPlan, RegistryLinesActOnlyAsFarAsTheUninstallEntryVouches) {
  // The first three lines are the ones put on the entry's list below. The other four have a shape
  // the key rules accept, so only the list can tell them apart.
  const wchar_t* const lines[] = {L"K:Software\\Quellon\\Veskar", L"C:.vsk", L"A:.vsk:Veskar",
                                  L"K:Software\\Otherco\\Product",
                                  L"K:Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Otherco",
                                  L"C:Otherco.Document", L"A:.doc:Otherco"};
  struct Case {
    // expected[i] belongs to lines[i]; a line added above needs a value in each row and a larger
    // count in the loop.
    KeyTrust trust;
    StepAction expected[7];
  } cases[] = {
      // The entry lists the first three: the others are refused though they look like a vendor's keys.
      {KeyTrust::Listed, {StepAction::Undo, StepAction::Undo, StepAction::Undo, StepAction::Refuse, StepAction::Refuse,
                          StepAction::Refuse, StepAction::Refuse}},
      {KeyTrust::Legacy, {StepAction::Undo, StepAction::Undo, StepAction::Undo, StepAction::Undo, StepAction::Undo,
                          StepAction::Undo, StepAction::Undo}},
      {KeyTrust::None, {StepAction::Refuse, StepAction::Refuse, StepAction::Refuse, StepAction::Refuse,
                        StepAction::Refuse, StepAction::Refuse, StepAction::Refuse}},
  };
  for (const Case& c : cases) {
    UninstallScope scope = Scope();
    scope.keyTrust = c.trust;
    // The list is filled for each trust value, which shows that it counts under Listed alone:
    // Legacy still undoes the four unlisted lines, and None refuses the three listed ones.
    scope.listedKeyLines = {lines[0], lines[1], lines[2], kOwnEntry};
    for (size_t i = 0; i < 7; ++i)
      EXPECT_EQ(ClassifyEntry(lines[i], scope).action, c.expected[i]) << lines[i] << " trust " << int(c.trust);
    // A listed line must still be one the installer writes; a line differing in case is not the listed one.
    scope.listedKeyLines.push_back(L"K:Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    // The Run key is on the list by now and is refused all the same. The list narrows what the key
    // rules allow and cannot widen it.
    EXPECT_EQ(ClassifyEntry(L"K:Software\\Microsoft\\Windows\\CurrentVersion\\Run", scope).action,
              StepAction::Refuse);
    if (c.trust == KeyTrust::Listed) {
      EXPECT_EQ(ClassifyEntry(L"k:software\\quellon\\veskar", scope).action, StepAction::Refuse);
    }
    // Files and folders do not depend on the entry.
    EXPECT_EQ(ClassifyEntry(L"F:C:\\Games\\Veskar\\bin\\game.exe", scope).action, StepAction::Undo);
  }
}

TEST(UninstallPlan, WithoutAVouchingEntryTheNamedUninstallEntryStays) {
  UninstallLog log;
  log.uninstallKeyName = L"Veskar";
  log.entries = {L"F:C:\\Games\\Veskar\\game.exe"};
  UninstallScope scope = Scope();
  scope.keyTrust = KeyTrust::None;
  std::vector<UninstallStep> plan = BuildUninstallPlan(log, scope);
  // The added step is in the plan even though it is refused, so a caller can see that the entry
  // stays behind. The file step is not affected by the missing trust.
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan.back().entry, kOwnEntry);
  EXPECT_EQ(plan.back().action, StepAction::Refuse);
  EXPECT_EQ(plan.front().action, StepAction::Undo);

  // No entry at all: nothing to remove, and nothing refused.
  scope.ownEntryExists = false;
  // Trust is still None here; the missing entry alone turns Refuse into Keep.
  plan = BuildUninstallPlan(log, scope);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan.back().action, StepAction::Keep);
  scope.ownEntryExists = true;

  // Now the log names the own entry itself. The plan must still have two steps, because the entry
  // is added only when the log lacks it.
  log.entries.push_back(kOwnEntry);
  scope.keyTrust = KeyTrust::Listed;
  scope.listedKeyLines = {kOwnEntry};
  plan = BuildUninstallPlan(log, scope);
  ASSERT_EQ(plan.size(), 2u);
  EXPECT_EQ(plan.back().action, StepAction::Undo);
}

TEST(UninstallPlan, EachRemovalKnowsTheFolderThatAllowsIt) {
  const UninstallScope scope = Scope();
  struct Case {
    const wchar_t* entry;
    const wchar_t* root;
  } cases[] = {
      {L"F:C:\\Games\\Veskar\\bin\\game.exe", L"C:\\GAMES\\VESKAR"},
      {L"D:C:\\Games\\Veskar", L"C:\\GAMES\\VESKAR"},
      {L"D:C:\\Games", L"C:\\GAMES\\VESKAR"},
      {L"F:C:\\users\\p\\Start Menu\\Programs\\Veskar\\Play.lnk", L"C:\\USERS\\P\\START MENU\\PROGRAMS"},
      {L"D:C:\\users\\p\\Desktop\\Veskar", L"C:\\USERS\\P\\DESKTOP"},
  };
  // The root comes back folded: upper case and without the trailing backslash of the scope.
  // C:\Games lies above the install folder, yet it gets that folder as its root, since it may go
  // only as part of the way to the game.
  for (const Case& c : cases) EXPECT_EQ(ClassifyEntry(c.entry, scope).root, c.root) << c.entry;
}
