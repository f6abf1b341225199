// Runs the installer's application object in a scratch source folder with a real string table,
// a real script and (optionally) a real product key, and records what the user would have seen.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Stringtable.h"
#include "data_module.h"
#include "setup_app.h"
#include "setup_message.h"
#include "setup_strings.h"
#include "strings_fixture.h"
#include "text_encoding.h"

// The installer's texts for the tests; "%0" and "%1" as the real tables use them.
constexpr char kFlowTable[] =
    "LANGUAGE,English\r\n"
    "SETUP_STR_APP_NAME,%0 Setup\r\n"
    "SETUP_STR_NO_ACCESS,You may not install for this machine.\r\n"
    "SETUP_STR_ALREADY_INSTALLED,%0 is already installed. Install again?\r\n"
    "SETUP_STR_ERR_FILE_READ,Cannot read %1.\r\n"
    "SETUP_STR_RESULT_OK,%0 is ready.\r\n"
    "SETUP_STR_RESULT_INTERERR,Internal error.\r\n"
    "SETUP_STR_RESULT_CANCELUSER,Cancelled by the user.\r\n"
    "SETUP_STR_RESULT_ERROR,Setup failed.\r\n"
    "SETUP_STR_RESULT_RESTART,Restart Windows now?\r\n"
    "SETUP_STR_RESULT_DIRECTX_ERROR,DirectX could not be installed.\r\n"
    "SETUP_RESULTOK_MESSAGE,%0 is installed.\r\n";

// One message box as the user would have met it, after the texts were filled in.
struct Shown {
  std::wstring caption;
  std::wstring text;
  unsigned flags;
};

// A test writes a script, queues answers_ and ticks_, calls Run and then compares the records. The
// message handler and the hooks hold a pointer to the fixture, so TearDown has to undo them before
// the members go.
class SetupFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearStringtables();
    folder_.Write("setup.csv", kFlowTable);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    // The trailing backslash lets a script put a file name directly after <SRC>.
    sourceFolder_ = std::wstring(current) + L"\\";
    // A random suffix keeps separate runs from meeting each other's key in the machine-wide
    // registry.
    productKey_ = L"Software\\SetupFlowTest-" + std::to_wstring(std::random_device()());
    SetSetupMessageHandler([this](const SetupMessage& m) {
      shown_.push_back({m.caption, m.text, m.flags});
      // Queued answers are used up in order, one per message; once none is left, each box gets its
      // default button.
      if (answers_.empty()) return DefaultSetupMessageAnswer(m.flags);
      const int answer = answers_.front();
      answers_.pop_front();
      return answer;
    });
    NewApp();
  }

  // A fresh application object with recording hooks, and fresh records.
  void NewApp() {
    // Destroys the old object before the new one is built; the assignment alone would let both
    // exist for a moment.
    app_.reset();
    app_ = std::make_unique<CQorSetupApp>();
    shown_.clear();
    calls_.clear();
    // Only records are reset. The inputs answers_, ticks_ and mayInstall_ keep their values, so
    // they carry over to a second application object.
    rollbacks_ = resultDialogs_ = restarts_ = 0;
    SetupFlowHooks& hooks = app_->Hooks();
    // Reads mayInstall_ when called, so a test can still change it after SetUp.
    hooks.canInstallForMachine = [this] { return mayInstall_; };
    hooks.rollback = [this](CSetupObject&) { ++rollbacks_; };
    hooks.showResultDialog = [this](CSetupObject& setup) {
      ++resultDialogs_;
      // Stands in for the user's ticks. States beyond ticks_ keep what the application gave them,
      // and ticks_ must not be longer than the list of states.
      for (size_t i = 0; i < ticks_.size(); ++i) setup.finalActionStates[i] = ticks_[i];
    };
    hooks.requestRestart = [this] { ++restarts_; };
    hooks.stopCopyJob = [this](CSetupObject&) { calls_.push_back(L"stopCopyJob"); };
    hooks.waitCommandRunner = [this](CSetupObject&) { calls_.push_back(L"waitCommandRunner"); };
    hooks.deleteTempFolder = [this](CSetupObject&) { calls_.push_back(L"deleteTempFolder"); };
  }

  void TearDown() override {
    // The application goes first, while the handler, the string tables and the key it may use are
    // still there.
    app_.reset();
    SetSetupMessageHandler(nullptr);
    SetSetupProductName(L"");
    // The result is ignored because many tests need not create the key. This call removes only a
    // key without subkeys.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, productKey_.c_str());
    SetDataModulePath(L"");
    ClearStringtables();
  }

  // The script, with "<KEY>" standing for the test's product key and "<SRC>" for the source folder.
  void WriteScript(std::string script) {
    Substitute(script, "<KEY>", WideToUtf8(productKey_));
    Substitute(script, "<SRC>", WideToUtf8(sourceFolder_));
    folder_.Write("setup.dat", script);
  }

  void CreateProductKey() {
    HKEY key = nullptr;
    // A failed ASSERT leaves this function at once, so the close below gets only a key that was
    // really opened.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, productKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  void Run(std::vector<std::wstring> arguments = {}) {
    app_->SetArguments(std::move(arguments));
    // InitInstance does the whole setup run and must answer false. ExitInstance is called by hand,
    // as nothing else drives the object here.
    EXPECT_FALSE(app_->InitInstance());
    app_->ExitInstance();
    EXPECT_EQ(app_->Setup().installStep, kStepFinished);
  }

  static void Substitute(std::string& text, const std::string& what, const std::string& with) {
    // The search goes on after the inserted text, so a replacement that contains the placeholder
    // is not replaced again. An empty placeholder would match without end.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
      text.replace(at, what.size(), with);
    }
  }

  ScratchFolder folder_;
  std::wstring sourceFolder_;
  std::wstring productKey_;
  std::unique_ptr<CQorSetupApp> app_;
  std::vector<Shown> shown_;
  std::deque<int> answers_;
  std::vector<int> ticks_;
  std::vector<std::wstring> calls_;
  bool mayInstall_ = true;
  int rollbacks_ = 0;
  int resultDialogs_ = 0;
  int restarts_ = 0;
};

inline void ExpectShown(const std::vector<Shown>& shown, const std::vector<Shown>& expected) {
  // Stops here when the counts differ, so the loop never indexes past the shorter list.
  ASSERT_EQ(shown.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown[i].text, expected[i].text) << i;
    EXPECT_EQ(shown[i].caption, expected[i].caption) << i;
    EXPECT_EQ(shown[i].flags, expected[i].flags) << i;
  }
}
