// A whole silent installation through the engine's steps 10..50 with every integration in use,
// then the same installation failing right after step 45: the rollback removes what it created
// and leaves what was there before.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>

#include "file_types.h"
#include "install_log.h"
#include "install_steps.h"
#include "integration_fixture_win32.h"
#include "registry_data.h"
#include "setup_strings.h"
#include "shortcuts.h"
#include "system_integration.h"

namespace {

constexpr char kFixedGuid[] = "{6B3C2E6A-1F2D-4C5B-9A8E-0123456789AB}";

// The buffer starts zeroed, so a failed lookup gives an empty string.
std::wstring ShellPath(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// SetUp lays out three things: a medium to install from, a machine state that was there before,
// and the configuration. Install then runs the engine over setup_, and the tests compare files,
// registry, log and record with that starting point. The registry and the start menu are shared
// with other suites, so the names used there are unique to each test.
class WholeInstallation : public ::testing::Test {
protected:
  void SetUp() override {
    SetSetupProductName(UniqueName(L"IntegKit"));
    SetupFlowHooks hooks;
    AddSystemIntegration(setup_, hooks);
    // The hooks object ends with SetUp. It serves only to show that the integration filled these
    // three; Install later hands the engine nothing but setup_.
    ASSERT_TRUE(hooks.createDesktopShortcuts && hooks.waitCommandRunner && hooks.readDirectXVersion);

    scratch_ = MakeScratchFolder(L"IntegKit");
    medium_ = scratch_ + L"\\medium";
    programs_ = scratch_ + L"\\Programs";
    folder_ = programs_ + L"\\Veskar\\";
    record_ = scratch_ + L"\\record.txt";
    recordPath_ = Narrow(record_);
    for (const char* name : {"STANDIN_GAMEUX_LOG", "STANDIN_RUNAFTER_LOG", "STANDIN_OPENAL_LOG"})
      SetVariable(name, &recordPath_);

    // The medium: the game's files, its helper library, a run-after program and the OpenAL
    // installer.
    ASSERT_TRUE(CopyInto(StandinFolder() + L"\\runafter-recorder.exe", medium_, L"game.exe"));
    // Both programs are copies of the same recorder. This one is run after the installation and
    // must leave a line; game.exe only has to exist as a file.
    ASSERT_TRUE(CopyInto(StandinFolder() + L"\\runafter-recorder.exe", medium_, L"fixup.exe"));
    ASSERT_TRUE(CopyInto(StandinFolder() + L"\\GameuxInstallHelper.dll", medium_));
    ASSERT_TRUE(CopyInto(StandinFolder() + L"\\OpenALwEAX.exe", medium_));
    // What was there before: a folder with the user's file, and another application's newer
    // registration of the extension.
    CreateDirectoryW(programs_.c_str(), nullptr);
    CreateDirectoryW(folder_.c_str(), nullptr);
    // The content does not matter. What counts is that the configuration does not know user.cfg,
    // so the rollback has to leave both the file and the folder around it.
    ASSERT_TRUE(CopyFileW((StandinFolder() + L"\\OpenALwEAX.exe").c_str(), (folder_ + L"user.cfg").c_str(), FALSE));

    key_ = L"Software\\" + UniqueName(L"IntegKit");
    uninstallKey_ = UniqueName(L"IntegKitUninstall");
    ext_ = L"." + UniqueName(L"ikit");
    type_ = UniqueName(L"IntegKit.Save");
    menu_ = UniqueName(L"IntegKitMenu");
    // This value makes the Shared key exist before the installation. The entry "Mine" is later
    // written into the same key, so undoing it may take away that value but not the key.
    SetStringValue(HKEY_LOCAL_MACHINE, key_ + L"\\Shared", L"Theirs", L"keep");
    SetStringValue(HKEY_CLASSES_ROOT, ext_, L"", type_);
    HKEY extension = nullptr;
    RegOpenKeyExW(HKEY_CLASSES_ROOT, ext_.c_str(), 0, KEY_WRITE, &extension);
    // The type line configured below carries version 3. As 3 is less than 5, the open command of
    // the other application has to survive the installation.
    const DWORD five = 5;
    RegSetValueExW(extension, L"fileVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof five);
    RegCloseKey(extension);
    // The other application's own entry beside the one the installation adds; the rollback may
    // remove Veskar's entry only.
    SetStringValue(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Other", L"", L"C:\\Other\\other.exe");
    SetStringValue(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Other", L"defaultIcon", L"C:\\Other\\other.exe,0");
    RegOpenKeyExW(HKEY_CLASSES_ROOT, (ext_ + L"\\AppsTable\\Other").c_str(), 0, KEY_WRITE, &extension);
    RegSetValueExW(extension, L"fileVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&five), sizeof five);
    RegCloseKey(extension);
    SetStringValue(HKEY_CLASSES_ROOT, type_ + L"\\shell\\open\\command", L"", L"\"C:\\Other\\other.exe\" \"%1\"");

    // The configuration a script would give.
    setup_.sourceFolder = medium_ + L"\\";
    // Ends in a backslash, as the paths of the installed files are built by appending to it. The
    // values written to the registry are expected without it.
    setup_.installFolder = folder_;
    // The product key lies below key_, so the single DeleteTree of key_ in TearDown covers it
    // together with Shared.
    setup_.productRegistryKey = key_ + L"\\Veskar";
    setup_.startMenuFolderName = menu_;
    setup_.directXMode = DirectXMode::No;
    // uninstallKey_ serves twice: it names the key below kUninstallKeyBase and it is the first
    // line of the written log.
    AddLogGroup(setup_, L"Uninstall.log", uninstallKey_, {L"Uninstall.log"}, true);
    AddFile(L"game.exe", L"bin\\game.exe");
    // The helper library travels as an ordinary game file because the Game Explorer step uses the
    // copy in the install folder; it has to be copied before that step runs.
    AddFile(L"GameuxInstallHelper.dll", L"GameuxInstallHelper.dll");
    AddFile(L"fixup.exe", L"fixup.exe");
    setup_.runAfterList.push_back({L"fixup.exe", L"/silent"});
    auto link = std::make_unique<CSetupFileItem>();
    link->sourceName = L"Veskar: Play";
    link->destination = L"bin\\game.exe";
    link->logGroups = {L"Uninstall.log"};
    setup_.startMenuShortcuts.push_back(std::move(link));
    // The fields are extension, type, program, icon index, application and version. "Veskar"
    // becomes the name of the key below AppsTable, and 3 is compared with the fileVersion 5 set
    // above.
    setup_.fileTypesEx.push_back(ext_ + L":" + type_ + L":bin\\game.exe:0:Veskar:3");
    // ParseRegistryCommand returns an optional, so the text must be well formed for the
    // dereference. The two entries cover both cases of undo: Paths is a new key, Shared an
    // existing one.
    setup_.registryEntries.push_back(*ParseRegistryCommand(L"Path:string:hklm:" + key_ + L"\\Veskar\\Paths:%(INSTALL_PATH)"));
    setup_.registryEntries.push_back(*ParseRegistryCommand(L"Mine:string:hklm:" + key_ + L"\\Shared:1"));
    setup_.firewallExceptions.push_back(L"Veskar:bin\\game.exe");
    // An installed file of any kind will do here, since the tests check only the path that is
    // passed on.
    setup_.gameExplorerDefinition = L"bin\\game.exe";
    setup_.gameExplorerPlayTasks.push_back(L"Play:bin\\game.exe:-window");
  }

  void TearDown() override {
    // The step actions outlive the fixture, so a replaced one has to be put back for the next
    // test. In a test that did not replace it, savedGameExplorer_ is empty.
    SetInstallStepAction(InstallStep::kGameExplorer, savedGameExplorer_);
    for (const char* name : {"STANDIN_GAMEUX_LOG", "STANDIN_RUNAFTER_LOG", "STANDIN_OPENAL_LOG"})
      SetVariable(name, nullptr);
    DeleteTree(HKEY_LOCAL_MACHINE, key_);
    DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + uninstallKey_);
    DeleteTree(HKEY_CLASSES_ROOT, ext_);
    DeleteTree(HKEY_CLASSES_ROOT, type_);
    // The start menu folder lies outside the scratch folder and needs a removal of its own when a
    // test installs without rolling back.
    RemoveTree(ShellPath(ShellFolder::kPrograms) + L"\\" + menu_);
    RemoveTree(scratch_);
  }

  void AddFile(const std::wstring& source, const std::wstring& destination) {
    auto item = std::make_unique<CSetupFileItem>();
    item->sourceName = source;
    item->destination = destination;
    item->logGroups = {L"Uninstall.log"};
    setup_.fileList.push_back(std::move(item));
  }

  // Steps from 10 until the final step.
  void Install() {
    int32_t step = InstallStep::kResetProgress;
    // Each call returns the step to run next, which may be the same one again. The limit turns a
    // step that does not finish into a failed assertion instead of an endless loop.
    for (int ticks = 0; step != kStepFinal && ticks < 100000; ++ticks) {
      step = RunEngineInstallStep(setup_, step);
      // Without the pause, waiting on these two steps would burn through the limit in a moment;
      // with it, 100000 ticks spent there last about 100 seconds or more.
      if (step == InstallStep::kCopyFiles || step == InstallStep::kRunAfter) Sleep(1);
    }
    ASSERT_EQ(step, kStepFinal);
  }

  std::wstring LinkPath() const {
    // The colon of "Veskar: Play" turns into a space in the file name, next to the one already
    // there, hence two spaces.
    return ShellPath(ShellFolder::kPrograms) + L"\\" + menu_ + L"\\Veskar  Play.lnk";
  }
  std::wstring Command() const { return StringValue(HKEY_CLASSES_ROOT, type_ + L"\\shell\\open\\command", L""); }

  CSetupObject setup_;
  InstallStepAction savedGameExplorer_;
  std::wstring scratch_, medium_, programs_, folder_, record_, key_, uninstallKey_, ext_, type_, menu_;
  std::string recordPath_;
};

TEST_F(WholeInstallation, EverythingIsInPlaceAndLogged) {
  Install();
  EXPECT_EQ(setup_.resultCode, kResultOk);
  EXPECT_TRUE(FileExists(folder_ + L"bin\\game.exe"));
  EXPECT_FALSE(FileExists(folder_ + L"fixup.exe"));  // ran and was deleted
  EXPECT_TRUE(FileExists(LinkPath()));
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"MAIN"), programs_ + L"\\Veskar");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, key_ + L"\\Veskar\\Paths", L"Path"), programs_ + L"\\Veskar");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + uninstallKey_, L"UninstallString"),
            L"\"" + folder_ + L"Uninstall.exe\"");
  EXPECT_EQ(Command(), L"\"C:\\Other\\other.exe\" \"%1\"");  // version 3 below 5

  const std::string f = Narrow(folder_);
  const std::vector<std::string> calls = ReadLines(record_);
  // The expected order is the OpenAL installer from the medium, the game, its task, and last the
  // run-after program, which works from the install folder.
  ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
  EXPECT_EQ(calls[0], Narrow(medium_) + "\\OpenALwEAX.exe|/s /r");
  EXPECT_EQ(calls[1], "AddToGameExplorerA|" + f + "bin\\game.exe|" + f + "|2|{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(calls[2], "CreateTaskA|2|" + std::string(kFixedGuid) + "|0|0|Play|" + f + "bin\\game.exe|-window");
  // The recorder's line holds the program, its full command line and its working folder. The
  // substr drops the final backslash of f, because the working folder comes without one.
  EXPECT_EQ(calls[3], f + "fixup.exe|\"" + f + "fixup.exe\" /silent|" + f.substr(0, f.size() - 1));

  // The log file lists the integration's entries after the files.
  const std::vector<std::string> log = ReadLines(folder_ + L"Uninstall.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], Narrow(uninstallKey_));
  // Compares whole lines, so the entry for the Paths key cannot pass for one of a shorter key.
  const auto has = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
  EXPECT_TRUE(has("F:" + Narrow(LinkPath())));
  EXPECT_TRUE(has("K:" + Narrow(setup_.productRegistryKey)));
  EXPECT_TRUE(has("A:" + Narrow(ext_) + ":Veskar"));
  EXPECT_TRUE(has("G:" + std::string(kFixedGuid) + ":" + f + "GameuxInstallHelper.dll"));
  EXPECT_TRUE(has("K:" + Narrow(key_) + "\\Veskar\\Paths"));
  // Shared was there before the installation. A K: line would list the whole key for removal, with
  // the other application's value in it.
  EXPECT_FALSE(has("K:" + Narrow(key_) + "\\Shared"));
  EXPECT_TRUE(has("F:" + f + "Uninstall.log"));
}

TEST_F(WholeInstallation, AFailureAfterGameExplorerRollsEverythingBack) {
  savedGameExplorer_ = SetInstallStepAction(InstallStep::kGameExplorer, nullptr);
  // The lambda captures the old action by value. By the time it runs, the slot holds the lambda
  // itself, so fetching the action from there would lead back into it.
  InstallStepAction real = savedGameExplorer_;
  SetInstallStepAction(InstallStep::kGameExplorer, [real](CSetupObject& setup, int32_t next) {
    // The real action runs first so that there is a registration to undo. Jumping to the final
    // step then leaves out the later ones, among them run-after and the writing of the logs.
    real(setup, next);
    setup.resultCode = kResultError;
    return static_cast<int32_t>(kStepFinal);
  });
  Install();
  EXPECT_EQ(setup_.resultCode, kResultError);
  ASSERT_TRUE(FileExists(folder_ + L"bin\\game.exe"));
  ASSERT_TRUE(FileExists(LinkPath()));
  EXPECT_FALSE(FileExists(folder_ + L"Uninstall.log"));  // the logs come only at step 50

  // Clears the calls of the installation, so the comparison below sees those of the rollback
  // alone.
  DeleteFileW(record_.c_str());
  RollbackInstallation(setup_);

  EXPECT_FALSE(FileExists(folder_ + L"bin\\game.exe"));
  EXPECT_FALSE(FolderExists(folder_ + L"bin"));
  EXPECT_FALSE(FileExists(folder_ + L"GameuxInstallHelper.dll"));
  // In this run fixup.exe was copied but not started, so the step that deletes it after use did
  // not happen and its removal is up to the rollback.
  EXPECT_FALSE(FileExists(folder_ + L"fixup.exe"));
  EXPECT_FALSE(FileExists(LinkPath()));
  EXPECT_FALSE(FolderExists(ShellPath(ShellFolder::kPrograms) + L"\\" + menu_));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, setup_.productRegistryKey));
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + uninstallKey_));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Veskar"));
  EXPECT_EQ(ReadLines(record_), (std::vector<std::string>{"RemoveFromGameExplorer|" + std::string(kFixedGuid),
                                                          "RemoveTasks|" + std::string(kFixedGuid)}));
  // What was there before stays.
  EXPECT_TRUE(FileExists(folder_ + L"user.cfg"));
  EXPECT_TRUE(FolderExists(programs_));
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, key_ + L"\\Shared", L"Theirs"), L"keep");
  EXPECT_EQ(DwordValue(HKEY_CLASSES_ROOT, ext_, L"fileVersion"), 5);
  EXPECT_EQ(Command(), L"\"C:\\Other\\other.exe\" \"%1\"");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Other"));
}

// A reinstall over an earlier installation fails after the registry step: every value it
// overwrote comes back with its kind and bytes, the values it added to existing keys go, and the
// earlier installation's keys stay.
TEST_F(WholeInstallation, AFailedReinstallPutsTheRegistryBackAsItWas) {
  const std::wstring uninstall = std::wstring(kUninstallKeyBase) + uninstallKey_;
  SetStringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"MAIN", L"D:\\Old\\Veskar");
  SetStringValue(HKEY_LOCAL_MACHINE, uninstall, L"UninstallString", L"D:\\Old\\Veskar\\Uninstall.exe");
  SetStringValue(HKEY_LOCAL_MACHINE, uninstall, L"DisplayName", L"Veskar 1.0");
  // The configuration writes "1" to this value, so the rollback has a real change to take back.
  SetStringValue(HKEY_LOCAL_MACHINE, key_ + L"\\Shared", L"Mine", L"0");
  HKEY product = nullptr;
  RegOpenKeyExW(HKEY_LOCAL_MACHINE, setup_.productRegistryKey.c_str(), 0, KEY_WRITE, &product);
  // The bytes of the DWORD 7, lowest first. It is the one value here that is not a string, and
  // DwordValue answers -1 for other kinds, so the check at the end covers the kind as well as the
  // number.
  const BYTE version[] = {7, 0, 0, 0};
  RegSetValueExW(product, L"Version", 0, REG_DWORD, version, sizeof version);
  RegCloseKey(product);

  savedGameExplorer_ = SetInstallStepAction(InstallStep::kGameExplorer, nullptr);
  // Unlike the test before, the real action is not called: the run ends in place of the Game
  // Explorer step, with the registry already written.
  SetInstallStepAction(InstallStep::kGameExplorer, [](CSetupObject& setup, int32_t) {
    setup.resultCode = kResultError;
    return static_cast<int32_t>(kStepFinal);
  });
  Install();
  // These two make sure the old values really were overwritten; without them the checks after the
  // rollback would also pass if nothing had been installed.
  ASSERT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"MAIN"), programs_ + L"\\Veskar");
  ASSERT_EQ(StringValue(HKEY_LOCAL_MACHINE, key_ + L"\\Shared", L"Mine"), L"1");
  RollbackInstallation(setup_);

  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"MAIN"), L"D:\\Old\\Veskar");
  EXPECT_EQ(DwordValue(HKEY_LOCAL_MACHINE, setup_.productRegistryKey, L"Version"), 7);
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, uninstall, L"UninstallString"), L"D:\\Old\\Veskar\\Uninstall.exe");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, uninstall, L"DisplayName"), L"Veskar 1.0");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, key_ + L"\\Shared", L"Mine"), L"0");
  EXPECT_EQ(StringValue(HKEY_LOCAL_MACHINE, key_ + L"\\Shared", L"Theirs"), L"keep");
  EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, key_ + L"\\Veskar\\Paths"));  // new: removed
}

}  // namespace
