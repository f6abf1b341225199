// Step 40 against the real registry: uninstall entries, product key, file types and registry
// commands with their undo entries, the lookup macro, and the undo of the keys.
#include <gtest/gtest.h>

#include "file_types.h"
#include "install_log.h"
#include "integration_fixture_win32.h"
#include "registry_data.h"
#include "system_integration.h"

namespace {

// Lets WriteRegistryData write to the real registry from a prepared CSetupObject, then checks both
// the values and the undo entries it adds to the log groups. SetUp supplies two log groups, an
// install folder and unique key names; the tests add file types and parsed commands before the
// write. Several tests go on to RollbackInstallation and check what disappears and what stays. The
// registry outlives the test, so TearDown deletes the trees under each root that the tests write
// to.
class RegistryData : public ::testing::Test {
protected:
  void SetUp() override {
    InstallIntegrationUndoHandlers();
    base_ = L"Software\\" + UniqueName(L"IntegReg");
    uninstallA_ = UniqueName(L"IntegUninstA");
    uninstallB_ = UniqueName(L"IntegUninstB");
    ext_ = L"." + UniqueName(L"ireg");
    type_ = UniqueName(L"IntegReg.Type");
    setup_.installFolder = L"C:\\Games\\Veskar\\";
    setup_.productRegistryKey = base_ + L"\\Veskar";
    AddLogGroup(setup_, L"Uninstall.log", uninstallA_, {L"Uninstall.log"}, true);
    // The name list decides which logs record this group's uninstall key: keyB is expected in both
    // Uninstall.log and Addon.log, keyA only in the first.
    AddLogGroup(setup_, L"Addon.log", uninstallB_, {L"Uninstall.log", L"Addon.log"}, false);
    FindGroup(setup_, L"Addon.log");
    // Makes the add-on's UninstallString a bare "Uninstall.exe" in quotes, without the install
    // folder. Index 1 relies on the order of the two AddLogGroup calls.
    setup_.logGroups[1]->inInstallFolder = false;
  }
  void TearDown() override {
    DeleteTree(HKEY_LOCAL_MACHINE, base_);
    DeleteTree(HKEY_CURRENT_USER, base_);
    DeleteTree(HKEY_CLASSES_ROOT, base_);
    DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + uninstallA_);
    DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + uninstallB_);
    DeleteTree(HKEY_CLASSES_ROOT, ext_);
    DeleteTree(HKEY_CLASSES_ROOT, type_);
  }
  void AddCommand(const std::wstring& text) {
    const auto command = ParseRegistryCommand(text);
    // A failed ASSERT leaves only this helper; the calling test carries on without the command.
    ASSERT_TRUE(command.has_value()) << Narrow(text);
    setup_.registryEntries.push_back(*command);
  }

  CSetupObject setup_;
  std::wstring base_, uninstallA_, uninstallB_, ext_, type_;
};

TEST_F(RegistryData, EveryBlockWritesItsValuesAndUndoEntriesInOrder) {
  // Extension, type, program and icon index, split at colons: the 1 comes back as ",1" at the end
  // of DefaultIcon.
  setup_.fileTypes.push_back(ext_ + L":" + type_ + L":bin\\game.exe:1");
  setup_.fileTypesEx.push_back(ext_ + L"x:" + type_ + L"x:bin\\ed.exe:2:Editor:4");
  AddCommand(L"Path:string:hklm:" + base_ + L"\\Cmd:%(INSTALL_PATH)\\bin");
  // An empty name writes the key's default value. The text is everything after the fourth colon,
  // so the colon in C:\x stays part of it.
  AddCommand(L":string:hklm:" + base_ + L"\\Cmd:default C:\\x");
  // Reads MAIN, which the same run writes, so the product key has to be written before the
  // commands are expanded. The brackets show that nothing else gets into the value.
  AddCommand(L"Copy:string:HKLM:" + base_ + L"\\Cmd:[%(REG:hklm:" + setup_.productRegistryKey + L":MAIN)]");
  // A doubled percent sign stands for a single one: "dark 100%%" is stored as "dark 100%".
  AddCommand(L"Theme:string:hkcu:" + base_ + L":dark 100%%");
  // A macro that is not known expands to nothing, leaving just the x.
  AddCommand(L"Edit:string:hkcr:" + base_ + L"\\Class:%(OTHER)x");

  WriteRegistryData(setup_);

  const std::wstring keyA = std::wstring(kUninstallKeyBase) + uninstallA_;
  const std::wstring keyB = std::wstring(kUninstallKeyBase) + uninstallB_;
  // The quotes are part of the value, and the trailing backslash of the install folder is not
  // doubled.
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, keyA, L"UninstallString"), L"\"C:\\Games\\Veskar\\Uninstall.exe\"");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, keyA, L"DisplayName"), L"Veskar " + uninstallA_);
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, keyB, L"UninstallString"), L"\"Uninstall.exe\"");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"MAIN"), L"C:\\Games\\Veskar");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, base_ + L"\\Cmd", L"Path"), L"C:\\Games\\Veskar\\bin");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, base_ + L"\\Cmd", L""), L"default C:\\x");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, base_ + L"\\Cmd", L"Copy"), L"[C:\\Games\\Veskar]");
  EXPECT_EQ(StringValue(HKEY_CURRENT_USER, base_, L"Theme"), L"dark 100%");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, base_ + L"\\Class", L"Edit"), L"x");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, ext_, L""), type_);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, type_ + L"\\shell\\open\\command", L""),
            L"\"C:\\Games\\Veskar\\bin\\game.exe\" \"%1\"");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, type_ + L"\\DefaultIcon", L""), L"C:\\Games\\Veskar\\bin\\game.exe,1");

  // Entries follow the order of writing: uninstall keys, product key, file types, commands. The
  // Cmd key appears once although three commands write to it, the current-user command is recorded
  // by its value (U:), and the classes-root command is not recorded.
  const StringList product = {
      L"K:" + keyA,
      L"K:" + keyB,
      L"K:" + setup_.productRegistryKey,
      L"C:" + ext_,
      L"C:" + type_ + L"\\shell\\open\\command",
      L"C:" + type_ + L"\\DefaultIcon",
      L"A:" + ext_ + L"x:Editor",
      L"K:" + base_ + L"\\Cmd",
      L"U:" + base_ + L":Theme",
  };
  EXPECT_EQ(FindGroup(setup_, L"Uninstall.log")->entries, product);
  EXPECT_EQ(FindGroup(setup_, L"Addon.log")->entries, StringList{L"K:" + keyB});

  RollbackInstallation(setup_);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, keyA));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, keyB));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, setup_.productRegistryKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, base_ + L"\\Cmd"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ext_));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ext_ + L"x"));
  // For the plain type only the recorded subkeys are checked, and TearDown removes whatever is
  // left of it; for the extended type the whole key has to be gone.
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, type_ + L"\\shell\\open\\command"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, type_ + L"\\DefaultIcon"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, type_ + L"x"));
  // Values outside HKEY_LOCAL_MACHINE keys have no rollback action.
  EXPECT_EQ(StringValue(HKEY_CURRENT_USER, base_, L"Theme"), L"dark 100%");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, base_ + L"\\Class", L"Edit"), L"x");
  DeleteTree(HKEY_CLASSES_ROOT, type_ + L"x");
}

TEST_F(RegistryData, ClassesRootCommandsYieldNoEntry) {
  AddCommand(L"A:string:hkcr:" + base_ + L"\\One:1");
  AddCommand(L"B:string:hkcr:" + base_ + L"\\Two:2");
  setup_.productRegistryKey.clear();
  WriteRegistryData(setup_);
  // No file types are set up here, so an entry starting with C could come only from the two
  // commands.
  for (const auto& group : setup_.logGroups) {
    for (const std::wstring& entry : group->entries) EXPECT_NE(entry[0], L'C') << Narrow(entry);
  }
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, base_ + L"\\Two", L"B"), L"2");
}

TEST_F(RegistryData, AForeignKeyThatExistedIsNotRecordedButTheProductsOwnIs) {
  const std::wstring foreign = base_ + L"\\Foreign";
  // Both keys must exist before the run, because the test is about how existing keys are treated.
  SetStringValue(HKEY_LOCAL_MACHINE, foreign, L"Theirs", L"keep");
  SetStringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey + L"\\Settings", L"Old", L"1");
  AddCommand(L"Ours:string:hklm:" + foreign + L":1");
  AddCommand(L"Level:string:hklm:" + setup_.productRegistryKey + L"\\Settings:2");
  WriteRegistryData(setup_);
  const StringList& entries = FindGroup(setup_, L"Uninstall.log")->entries;
  EXPECT_EQ(std::count(entries.begin(), entries.end(), L"K:" + foreign), 0);
  // This key existed too, but it lies below productRegistryKey and so counts as the product's own.
  EXPECT_EQ(std::count(entries.begin(), entries.end(), L"K:" + setup_.productRegistryKey + L"\\Settings"), 1);
  RollbackInstallation(setup_);
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, foreign, L"Theirs"), L"keep");
  // The value goes although its key has no entry in the log, so rollback does not depend on the K:
  // entries alone. "<missing>" stands for an absent value, as distinct from an empty one.
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, foreign, L"Ours"), L"<missing>");
  // The key that was there before comes back as it was; what the run added goes.
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey + L"\\Settings", L"Old"), L"1");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey + L"\\Settings", L"Level"), L"<missing>");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"MAIN"), L"<missing>");
}

// A repeat installation finds every key of the first one present: those the first run
// recorded, the product's own and the uninstall entries are recorded again; a key that was
// there before the product ever ran still is not.
TEST_F(RegistryData, ARepeatInstallationRecordsTheKeysItsEarlierRunRecorded) {
  // This test writes the logs to disk, so it needs an install folder that really exists.
  const std::wstring folder = MakeScratchFolder(L"IntegRegRepeat");
  setup_.installFolder = folder + L"\\";
  const std::wstring shared = base_ + L"\\Shared", foreign = base_ + L"\\Foreign";
  SetStringValue(HKEY_LOCAL_MACHINE, foreign, L"Theirs", L"keep");
  AddCommand(L"Ours:string:hklm:" + shared + L":1");
  AddCommand(L"Also:string:hklm:" + foreign + L":1");
  AddCommand(L"Level:string:hklm:" + setup_.productRegistryKey + L"\\Settings:2");
  WriteRegistryData(setup_);
  ASSERT_TRUE(WriteInstallLogs(setup_));

  // The second run: the same script over the installation the first one left.
  for (const auto& group : setup_.logGroups) group->entries.clear();
  WriteRegistryData(setup_);
  const StringList& again = FindGroup(setup_, L"Uninstall.log")->entries;
  // On the second run shared and foreign both exist already; they differ only in that the first
  // run recorded shared.
  for (const std::wstring& key : {shared, setup_.productRegistryKey, setup_.productRegistryKey + L"\\Settings",
                                  std::wstring(kUninstallKeyBase) + uninstallA_}) {
    EXPECT_EQ(std::count(again.begin(), again.end(), L"K:" + key), 1) << Narrow(key);
  }
  EXPECT_EQ(std::count(again.begin(), again.end(), L"K:" + foreign), 0);

  RollbackInstallation(setup_);
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, shared));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, setup_.productRegistryKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + uninstallA_));
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, foreign, L"Theirs"), L"keep");
  RemoveTree(folder);
}

TEST_F(RegistryData, MainKeepsTheBackslashOfADriveRoot) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* main;
  } cases[] = {{L"C:\\", L"C:\\"}, {L"C:\\Games\\Veskar\\", L"C:\\Games\\Veskar"}, {L"D:\\G", L"D:\\G"}};
  for (const Case& c : cases) {
    setup_.installFolder = c.folder;
    WriteRegistryData(setup_);
    EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"MAIN"), c.main);
  }
}

TEST_F(RegistryData, LookupMacroReadsEachRootAndLongValues) {
  // Far longer than MAX_PATH, so a read into a buffer of path size would fail or come back cut.
  const std::wstring longText(3000, L'v');
  SetStringValue(HKEY_LOCAL_MACHINE, base_, L"Long", longText);
  SetStringValue(HKEY_CURRENT_USER, base_, L"", L"user default");
  SetStringValue(HKEY_CLASSES_ROOT, base_, L"Name", L"classes");
  // The hku row, the missing key and the missing value all expect an empty text rather than a
  // failure.
  struct Case {
    const wchar_t* root;
    std::wstring key;
    const wchar_t* value;
    std::wstring text;
  } cases[] = {
      {L"hklm", base_, L"Long", longText},   {L"HKCU", base_, L"", L"user default"},
      {L"hkcr", base_, L"Name", L"classes"}, {L"hku", base_, L"Long", L""},
      {L"hklm", base_ + L"\\Missing", L"Value", L""}, {L"hklm", base_, L"Missing", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadRegistryText(c.root, c.key, c.value), c.text) << Narrow(c.root);
  // Without a value part the macro reads the key's default value, set above as "user default".
  EXPECT_EQ(ExpandDataMacros(L"<%(REG:hkcu:" + base_ + L")>", L"C:\\G\\"), L"<user default>");
  EXPECT_EQ(ExpandDataMacros(L"<%(REG:hklm:Software\\Missing:Value)>", L"C:\\G\\"), L"<>");
}

}  // namespace
