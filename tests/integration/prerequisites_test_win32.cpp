// DirectX and OpenAL through their stand-ins, placed on a scratch medium and in the temp folder.
#include <gtest/gtest.h>

#include "installer_data.h"
#include "integration_fixture_win32.h"
#include "prerequisites.h"
#include "setup_owner_window.h"
#include "setup_strings.h"

namespace {

class Prerequisites : public ::testing::Test {
protected:
  void SetUp() override {
    SetSetupProductName(UniqueName(L"IntegPre"));
    medium_ = MakeScratchFolder(L"IntegMedium");
    record_ = medium_ + L"\\record.txt";
    const std::string path = Narrow(record_);
    SetVariable("STANDIN_DSETUP_LOG", &path);
    SetVariable("STANDIN_OPENAL_LOG", &path);
    setup_.sourceFolder = medium_ + L"\\";
    // Wraps the key in angle brackets, so a looked-up text such as <SETUP_STR_OPEN_AL_REBOOT> can
    // be told from one built in code.
    setup_.services.localize = [](const std::wstring& key) { return L"<" + key + L">"; };
    setup_.services.showMessage = [this](const std::wstring& text, unsigned flags) {
      shown_.push_back(text);
      flags_.push_back(flags);
      return 1;
    };
  }
  void TearDown() override {
    for (const char* name : {"STANDIN_DSETUP_LOG", "STANDIN_OPENAL_LOG", "STANDIN_DSETUP_RESULT",
                             "STANDIN_DSETUP_VERSION", "STANDIN_OPENAL_EXIT"})
      SetVariable(name, nullptr);
    RemoveTree(medium_);
    DeleteTempFolder();
  }
  void Set(const char* name, const std::string& value) { SetVariable(name, &value); }

  CSetupObject setup_;
  std::wstring medium_, record_;
  std::vector<std::wstring> shown_;
  std::vector<unsigned> flags_;
};

TEST_F(Prerequisites, InstalledVersionFromTheMediumsLibrary) {
  // Starts as false so that the check is seen to switch it on, even with no library to ask.
  setup_.installDirectX = false;
  CheckInstalledDirectX(setup_);  // no library
  EXPECT_TRUE(setup_.installDirectX);
  EXPECT_EQ(setup_.directXVersion, 0u);
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\dsetup.dll", medium_ + L"\\DirectX"));
  Set("STANDIN_DSETUP_VERSION", "0x00040009,0x0000038e");
  CheckInstalledDirectX(setup_);
  EXPECT_EQ(setup_.directXVersion, 0x00040009u);
  EXPECT_EQ(setup_.directXRevision, 0x38eu);
  EXPECT_TRUE(setup_.installDirectX);  // DirectX 9 installed: still offered
  // A failed query has to reset both numbers; otherwise 0x00040009 and 0x38e from the previous
  // check would still stand.
  Set("STANDIN_DSETUP_VERSION", "fail");
  CheckInstalledDirectX(setup_);
  EXPECT_EQ(setup_.directXVersion, 0u);
  EXPECT_EQ(setup_.directXRevision, 0u);
}

TEST_F(Prerequisites, DirectXSetupByModeAndResult) {
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\dsetup.dll", medium_ + L"\\DirectX"));
  // Silent calls the setup even when install is false, Dialog only when it is true, and No not at
  // all. A result of "1" turns kResultOk into kResultRestart but leaves an earlier kResultError in
  // place; "-3" gives kResultDirectXError.
  struct Case {
    DirectXMode mode;
    bool install;
    const char* result;
    int32_t before, after;
    bool called;
  } cases[] = {
      {DirectXMode::Silent, false, "0", kResultOk, kResultOk, true},
      {DirectXMode::Dialog, true, "1", kResultOk, kResultRestart, true},
      {DirectXMode::Dialog, true, "1", kResultError, kResultError, true},
      {DirectXMode::Silent, true, "-3", kResultOk, kResultDirectXError, true},
      {DirectXMode::Dialog, false, "1", kResultOk, kResultOk, false},
      {DirectXMode::No, true, "1", kResultOk, kResultOk, false},
  };
  // The second field is the folder handed to the setup and the last is the library that was
  // loaded; the next test shows that the two can differ.
  const std::string expectedLine =
      "DirectXSetupA|" + Narrow(medium_) + "\\DirectX|0x10018|" + Narrow(medium_) + "\\DirectX\\dsetup.dll";
  for (const Case& c : cases) {
    // Without this, a row that makes no call would read the line left by the row before it.
    DeleteFileW(record_.c_str());
    Set("STANDIN_DSETUP_RESULT", c.result);
    setup_.directXMode = c.mode;
    setup_.installDirectX = c.install;
    setup_.resultCode = c.before;
    RunDirectXSetup(setup_);
    EXPECT_EQ(setup_.resultCode, c.after) << c.result;
    EXPECT_EQ(ReadLines(record_), c.called ? std::vector<std::string>{expectedLine} : std::vector<std::string>{});
  }
}

TEST_F(Prerequisites, DirectXPrefersTheTempFoldersLibraryButPassesTheMediumsFolder) {
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\dsetup.dll", medium_ + L"\\DirectX"));
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\dsetup.dll", TempFolder() + L"\\DirectX"));
  setup_.directXMode = DirectXMode::Silent;
  RunDirectXSetup(setup_);
  EXPECT_EQ(ReadLines(record_), std::vector<std::string>{"DirectXSetupA|" + Narrow(medium_) + "\\DirectX|0x10018|" +
                                                         Narrow(TempFolder()) + "\\DirectX\\dsetup.dll"});
  // With the temp copy and the medium's copy both gone there is nothing to load: no new record,
  // and the result becomes an error.
  DeleteFileW(record_.c_str());
  DeleteTempFolder();
  RemoveTree(medium_ + L"\\DirectX");
  RunDirectXSetup(setup_);
  EXPECT_EQ(setup_.resultCode, kResultDirectXError);
  EXPECT_TRUE(ReadLines(record_).empty());
}

TEST_F(Prerequisites, DirectXSetupIsOwnedByTheWizard) {
  // While the wizard is up its sheet is the setup owner window: the DirectX setup's own windows
  // belong to it (and keep it disabled), instead of standing beside a usable wizard.
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\dsetup.dll", medium_ + L"\\DirectX"));
  // Created without WS_VISIBLE, so it stays hidden; its title is what the record shows as "owner
  // Quellon wizard".
  HWND wizard = CreateWindowExW(0, L"STATIC", L"Quellon wizard", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(wizard, nullptr);
  setup_.directXMode = DirectXMode::Silent;
  {
    // The inner block ends the ownership before DestroyWindow, so the owner window does not
    // outlast its registration.
    ScopedSetupOwnerWindow owner(wizard);
    RunDirectXSetup(setup_);
  }
  EXPECT_EQ(SetupOwnerWindow(), nullptr);
  DestroyWindow(wizard);
  EXPECT_EQ(ReadLines(record_), std::vector<std::string>{"DirectXSetupA|" + Narrow(medium_) + "\\DirectX|0x10018|" +
                                                         Narrow(medium_) + "\\DirectX\\dsetup.dll|owner Quellon wizard"});
}

TEST_F(Prerequisites, OpenALOutcomesAreShownAndNeverChangeTheResult) {
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\OpenALwEAX.exe", medium_));
  struct Case {
    const char* exit;
    const wchar_t* message;
  } cases[] = {
      {"0", nullptr},
      {"1", L"<SETUP_STR_OPEN_AL_REBOOT>"},
      {"2", L"<SETUP_STR_OPEN_AL_ACCESS_DENIED>"},
      {"7", L"Unable to install OpenAL.\nReturned value was: 7"},
  };
  for (const Case& c : cases) {
    shown_.clear();
    flags_.clear();
    DeleteFileW(record_.c_str());
    Set("STANDIN_OPENAL_EXIT", c.exit);
    RunOpenALInstaller(setup_);
    // Exit code 1 only shows the reboot message here, whereas a DirectX result of "1" changes the
    // result code.
    EXPECT_EQ(setup_.resultCode, kResultOk);
    EXPECT_EQ(shown_, c.message ? std::vector<std::wstring>{c.message} : std::vector<std::wstring>{});
    if (c.message) {
      EXPECT_EQ(flags_, std::vector<unsigned>{0x30});
    }
    EXPECT_EQ(ReadLines(record_), std::vector<std::string>{Narrow(medium_) + "\\OpenALwEAX.exe|/s /r"});
  }

  // The temp folder's copy runs when there is one.
  Set("STANDIN_OPENAL_EXIT", "0");
  // The medium still holds its own copy, so the recorded path proves which one is preferred.
  ASSERT_TRUE(CopyInto(StandinFolder() + L"\\OpenALwEAX.exe", TempFolder()));
  DeleteFileW(record_.c_str());
  RunOpenALInstaller(setup_);
  EXPECT_EQ(ReadLines(record_), std::vector<std::string>{Narrow(TempFolder()) + "\\OpenALwEAX.exe|/s /r"});

  // Switched off: nothing runs.
  DeleteFileW(record_.c_str());
  setup_.installOpenAL = false;
  RunOpenALInstaller(setup_);
  EXPECT_TRUE(ReadLines(record_).empty());
}

TEST_F(Prerequisites, OpenALThatCannotStart) {
  RunOpenALInstaller(setup_);  // nowhere
  // Present but not a program.
  const std::wstring fake = medium_ + L"\\OpenALwEAX.exe";
  // Opened without sharing, so the handle must be closed before the installer is tried; the start
  // then fails because of the content, not because the file is locked.
  const HANDLE file = CreateFileW(fake.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, "not a program", 13, &written, nullptr);
  CloseHandle(file);
  RunOpenALInstaller(setup_);
  // One message per attempt, in order: no file found gives the path error, a file that does not
  // start gives the general one.
  EXPECT_EQ(shown_, (std::vector<std::wstring>{L"<SETUP_STR_OPEN_AL_ERROR_PATH>", L"<SETUP_STR_OPEN_AL_ERROR>"}));
  EXPECT_EQ(setup_.resultCode, kResultOk);
}

}  // namespace
