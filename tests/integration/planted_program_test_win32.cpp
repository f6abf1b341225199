// Programs Setup starts, and the one Windows starts from the uninstall entry, with an install
// folder whose name has a blank ("C:\Games\SecRev Demo") and a program planted where Windows would
// try a shorter path ("C:\Games\SecRev.exe"): the planted one never runs.
#include <gtest/gtest.h>

#include <string>

#include "install_log.h"
#include "integration_fixture_win32.h"
#include "process_start.h"
#include "registry_data.h"
#include "system_integration.h"

namespace {

constexpr wchar_t kGames[] = L"C:\\Games";
constexpr wchar_t kPlanted[] = L"C:\\Games\\SecRev.exe";
constexpr wchar_t kInstall[] = L"C:\\Games\\SecRev Demo";

class PlantedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryW(kGames, nullptr);
    CreateDirectoryW(kInstall, nullptr);
    const std::wstring recorder = StandinFolder() + L"\\runafter-recorder.exe";
    ASSERT_TRUE(CopyInto(recorder, kGames, L"SecRev.exe"));
    ASSERT_TRUE(CopyInto(recorder, kInstall, L"Uninstall.exe"));
    record_ = MakeScratchFolder(L"planted") + L"\\runs.txt";
    const std::string log = Narrow(record_);
    SetVariable("STANDIN_RUNAFTER_LOG", &log);
  }
  void TearDown() override {
    SetVariable("STANDIN_RUNAFTER_LOG", nullptr);
    DeleteFileW(kPlanted);
    RemoveTree(kInstall);
    RemoveDirectoryW(kGames);
    RemoveTree(record_.substr(0, record_.rfind(L'\\')));
  }
  // The programs that ran: the first field of each record.
  std::vector<std::string> Ran() const {
    std::vector<std::string> programs;
    for (const std::string& line : ReadLines(record_)) programs.push_back(line.substr(0, line.find('|')));
    return programs;
  }
  std::wstring record_;
};

// Windows starts an uninstall entry's command as a whole line without an application name (the
// programs list does): unquoted, "C:\Games\SecRev.exe" would be the program.
TEST_F(PlantedProgram, UninstallEntryStartsTheUninstallerNotThePlantedProgram) {
  InstallIntegrationUndoHandlers();
  CSetupObject setup;
  const std::wstring key = UniqueName(L"SecRev");
  setup.installFolder = std::wstring(kInstall) + L"\\";
  AddLogGroup(setup, L"Uninstall.log", key, {L"Uninstall.log"}, true);
  WriteRegistryData(setup);
  std::wstring command = StringValue(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + key, L"UninstallString");
  DeleteTree(HKEY_LOCAL_MACHINE, std::wstring(kUninstallKeyBase) + key);

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                             &process))
      << Narrow(command);
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(Ran(), std::vector<std::string>{"C:\\Games\\SecRev Demo\\Uninstall.exe"});
}

// The signed-in user's starts never keep the administrator's token. Which way was taken depends
// on the session: the desktop shell's token when there is a shell window, else this process's
// token restricted (wine has no shell window); the record shows it.
TEST_F(PlantedProgram, SignedInUserStartTakesTheShellOrRestrictedToken) {
  ProcessStart start;
  start.program = std::wstring(kInstall) + L"\\Uninstall.exe";
  start.arguments = L"-x";
  start.folder = kInstall;
  start.account = ProcessAccount::SignedInUser;
  ChildProcess child = StartProcess(start);
  ASSERT_TRUE(child.Started()) << child.Error();
  child.WaitForExit();

  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  CloseHandle(token);
  const StartRoute expected = !elevation.TokenIsElevated ? StartRoute::OwnToken
                              : GetShellWindow()         ? StartRoute::ShellToken
                                                         : StartRoute::RestrictedToken;
  RecordProperty("route", static_cast<int>(child.Route()));
  EXPECT_EQ(child.Route(), expected);
  const std::vector<std::string> records = ReadLines(record_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], "C:\\Games\\SecRev Demo\\Uninstall.exe|\"C:\\Games\\SecRev Demo\\Uninstall.exe\" -x|C:\\Games\\SecRev Demo");
}

}  // namespace
