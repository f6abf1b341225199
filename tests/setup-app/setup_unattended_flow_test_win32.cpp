// Unattended runs through the step machine: no wizard, question or result dialog, the /DIR
// folder, the exit code of each outcome, one run per product.
#include <algorithm>
#include <cwctype>

#include "flow_fixture_win32.h"
#include "setup_exit_code.h"

namespace {

// Drives the setup application through its command line and checks the exit code along with the
// boxes, steps, rollbacks and restarts of each run. RunWith passes the arguments, lets
// InitInstance do the whole run and takes the code from ExitInstance. RecordSteps puts a short
// chain of steps in place of the real installation, and stepResult_ decides how that chain ends.
// Both work on the current app_, so a case calls NewApp first, then sets its hooks, then runs.
constexpr unsigned kError = 0x10, kQuestionYesNo = 0x24, kExclamation = 0x30;

class SetupUnattendedTest : public SetupFlowTest {
 protected:
  // Runs the application object with these arguments; returns its exit code.
  int RunWith(std::vector<std::wstring> arguments) {
    // The arguments must be set before InitInstance, which reads them and completes the run before
    // it returns.
    app_->SetArguments(std::move(arguments));
    EXPECT_FALSE(app_->InitInstance());
    return app_->ExitInstance();
  }
  // The installation steps the run reached (each returns the next, 12 goes to the final step).
  void RecordSteps() {
    app_->Hooks().runInstallationStep = [this](CSetupObject& setup, int32_t step) {
      steps_.push_back(step);
      // The result is written only in the last step. A run that stops earlier never picks up
      // stepResult_, and a test may change the field between runs because it is read at that
      // moment.
      if (step == 12) setup.resultCode = stepResult_;
      return step < 12 ? step + 1 : kStepFinal;
    };
  }
  std::vector<int32_t> steps_;
  int32_t stepResult_ = kResultOk;
};

TEST_F(SetupUnattendedTest, NoPagesNoQuestionNoResultDialogNoFinalActions) {
  // Both very silent spellings expect no wizard at all, while /SILENT expects one with its install
  // page alone. Switches are accepted in either case, and "-s" counts as very silent.
  const struct {
    std::vector<std::wstring> line;
    int progressPages;  // /SILENT: the wizard with its install page alone
  } cases[] = {{{L"/VERYSILENT"}, 0}, {{L"-s"}, 0}, {{L"/silent", L"/SUPPRESSMSGBOXES"}, 1}, {{L"/SILENT"}, 1}};
  for (const auto& [line, progressPages] : cases) {
    SCOPED_TRACE(WideToUtf8(line[0]));
    NewApp();
    // steps_ belongs to the fixture and outlives NewApp, so without this the steps of earlier
    // cases would pile up.
    steps_.clear();
    CreateProductKey();  // installed already: "install again" without asking
    // The licence option and the '+' action would bring a page and a started program in an
    // attended run, so the zero counts below mean something.
    WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\nQ:license:yes\r\nW:+:D:tool.exe|Run the tool\r\n");
    int wizards = 0, processes = 0;
    app_->Hooks().runWizard = [&](CSetupObject& setup) {
      // A full wizard adds 100, so it can never pass for the single progress page that is
      // expected.
      wizards += setup.installPageOnly ? 1 : 100;
      setup.installStep = kStepInstallFirst;  // what the install page does
      // The loop body is empty because RunInstallStep does the work and moves installStep on. The
      // hook returns 11, 12 and then kStepFinal, where the loop ends.
      while (setup.installStep < kStepFinal && app_->RunInstallStep()) {
      }
      return true;
    };
    app_->Hooks().startProcess = [&](const SetupProcessLaunch&) { return ++processes, true; };
    RecordSteps();
    EXPECT_EQ(RunWith(line), SetupExit::kInstalled);
    EXPECT_EQ(steps_, (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(wizards, progressPages);
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(resultDialogs_, 0);
    EXPECT_EQ(processes, 0);
  }
}

TEST_F(SetupUnattendedTest, DirSwitchReplacesTheScriptsFolderOrEndsTheRun) {
  const std::wstring made = sourceFolder_ + L"made";
  // The first two folders are accepted; the others fail for a relative path, a forbidden character
  // and a file standing where a folder is needed. That file is setup.dat, the script written for
  // the same case.
  const struct {
    std::wstring folder;
    const wchar_t* shownStart;  // null: accepted
  } cases[] = {
      {sourceFolder_ + L"new\\deeper\\Veskar", nullptr},
      {sourceFolder_ + L"Veskar Game\\", nullptr},
      {L"Games\\Veskar", L"The install folder \"Games\\Veskar\" is not a whole path."},
      {L"C:\\Games\\Ves|kar", L"The install folder \"C:\\Games\\Ves|kar\" contains a character"},
      {sourceFolder_ + L"setup.dat\\Veskar", L"The install folder \""},  // a file is in the way
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.folder));
    NewApp();
    steps_.clear();
    // The script names a different folder, so an accepted /DIR value must replace it for the check
    // on installFolder to pass.
    WriteScript("A:Veskar\r\nR:<KEY>\r\nI:N:C:\\Script Folder\\Veskar\r\nL:1000\r\n");
    RecordSteps();
    const int code = RunWith({L"/VERYSILENT", L"/DIR=" + c.folder});
    if (!c.shownStart) {
      EXPECT_EQ(code, SetupExit::kInstalled);
      std::wstring expected = c.folder;
      // One closing backslash is dropped from the stored folder: "Veskar Game\" is kept as "Veskar
      // Game".
      if (expected.back() == L'\\') expected.pop_back();
      EXPECT_EQ(app_->Setup().installFolder, expected);
      EXPECT_TRUE(shown_.empty());
      continue;
    }
    EXPECT_EQ(code, SetupExit::kFailed);
    // A refused folder ends the run before the first installation step, so nothing is copied to
    // the script's folder instead.
    EXPECT_TRUE(steps_.empty());
    // Stops the test here if a box is missing, because the next checks index the first two
    // entries.
    ASSERT_EQ(shown_.size(), 2u);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // a prefix.
    EXPECT_EQ(shown_[0].text.rfind(c.shownStart, 0), 0u) << WideToUtf8(shown_[0].text);
    EXPECT_EQ(shown_[0].flags, kError);
    EXPECT_EQ(shown_[1].text, L"Setup failed.");
  }
}

TEST_F(SetupUnattendedTest, ExitCodeOfEachOutcome) {
  // The restart rows differ by who decides. An attended run asks: No gives 3010, Yes restarts and
  // gives 1641. /NORESTART gives 3010 without asking, and /VERYSILENT alone restarts without
  // asking.
  const struct {
    std::vector<std::wstring> line;
    int32_t result;
    int answer;  // to the restart question
    size_t shown;
    int restarts;
    int exitCode;
  } cases[] = {
      {{}, kResultOk, 0, 0, 0, 0},
      {{}, kResultDirectXError, 0, 1, 0, 0},
      {{}, kResultError, 0, 1, 0, 1603},
      {{}, kResultInterErr, 0, 1, 0, 1603},
      {{}, kResultCancelUser, 0, 1, 0, 1602},
      {{}, kResultRestart, SetupBox::kIdNo, 1, 0, 3010},
      {{}, kResultRestart, SetupBox::kIdYes, 1, 1, 1641},
      {{L"/NORESTART"}, kResultRestart, 0, 0, 0, 3010},  // not even asked
      {{L"/VERYSILENT", L"/NORESTART"}, kResultRestart, 0, 0, 0, 3010},
      {{L"/VERYSILENT"}, kResultRestart, 0, 0, 1, 1641},
      {{L"/VERYSILENT"}, kResultError, 0, 1, 0, 1603},
  };
  // With the result option off and no final actions, a successful run shows nothing, so shown
  // counts only error messages and restart questions.
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\nQ:showresultok:no\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.result) + (c.line.empty() ? "" : " " + WideToUtf8(c.line[0])));
    NewApp();
    steps_.clear();
    if (c.answer) answers_ = {c.answer};
    stepResult_ = c.result;
    RecordSteps();
    // Attended runs reach the steps through this hook, while very silent runs go to them directly;
    // both end with stepResult_ as the result.
    app_->Hooks().runWizard = [this](CSetupObject& setup) {
      setup.installStep = kStepInstallFirst;
      while (setup.installStep < kStepFinal && app_->RunInstallStep()) {
      }
      return true;
    };
    EXPECT_EQ(RunWith(c.line), c.exitCode);
    EXPECT_EQ(shown_.size(), c.shown);
    EXPECT_EQ(restarts_, c.restarts);
  }
  NewApp();
  // Cancel is a return value of the wizard and not a step result, so it has its own run after the
  // table.
  app_->Hooks().runWizard = [](CSetupObject&) { return false; };  // the wizard's Cancel
  EXPECT_EQ(RunWith({}), SetupExit::kCancelled);
}

TEST_F(SetupUnattendedTest, BadCommandLineAndHelpInstallNothing) {
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\n");
  // A wrong switch is reported even under /VERYSILENT, and the text names the offending switch,
  // not the first one. Help counts as success although no step runs.
  const struct {
    std::vector<std::wstring> line;
    int exitCode;
    const wchar_t* shownStart;
  } cases[] = {
      {{L"/BOGUS"}, SetupExit::kBadCommandLine, L"The command line is not valid: /BOGUS\n\nSetup [/SILENT"},
      {{L"/VERYSILENT", L"/LANG=xx"}, SetupExit::kBadCommandLine, L"The command line is not valid: /LANG=xx"},
      {{L"/?"}, SetupExit::kInstalled, L"Setup [/SILENT | /VERYSILENT]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.line.back()));
    NewApp();
    steps_.clear();
    RecordSteps();
    EXPECT_EQ(RunWith(c.line), c.exitCode);
    EXPECT_TRUE(steps_.empty());
    // The run ends before anything is installed, so a bad command line must not set off a
    // rollback.
    EXPECT_EQ(rollbacks_, 0);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].text.rfind(c.shownStart, 0), 0u) << WideToUtf8(shown_[0].text);
  }
}

TEST_F(SetupUnattendedTest, SecondRunOfTheSameProductChangesNothing) {
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\nU:D:Uninstall.exe:Veskar:Veskar\r\n");
  // Another run of the product holds its mutex (the name other tools may test for as well).
  std::wstring name = L"Global\\QorSetup.";
  // A backslash may not appear in a mutex name after the "Global\" prefix, so each one in the key
  // becomes a slash, and letters are lowered: "Software\Veskar" turns into "software/veskar". The
  // result must match the application's own name exactly, or the other run goes unnoticed.
  for (wchar_t c : productKey_) name.push_back(c == L'\\' ? L'/' : static_cast<wchar_t>(std::towlower(c)));
  HANDLE other = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(other, nullptr);
  // The silent and the attended run are both refused, and both show the same box.
  for (const auto& line : {std::vector<std::wstring>{L"/VERYSILENT"}, std::vector<std::wstring>{}}) {
    NewApp();
    steps_.clear();
    RecordSteps();
    int wizards = 0;
    app_->Hooks().runWizard = [&](CSetupObject&) { return ++wizards, true; };
    EXPECT_EQ(RunWith(line), SetupExit::kAlreadyRunning);
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(wizards, 0);
    EXPECT_EQ(rollbacks_, 0);  // nothing of the other run is undone
    EXPECT_EQ(calls_, std::vector<std::wstring>{L"deleteTempFolder"});  // only this run's own
    ExpectShown(shown_, {{L"Veskar Setup", L"Another installation of Veskar is running. Please wait until it has finished.",
                          kExclamation}});
  }
  // Windows removes a named mutex when its last handle is closed, so closing this one frees the
  // name for the next run.
  CloseHandle(other);
  // Once the other run has ended, the product installs again.
  NewApp();
  RecordSteps();
  EXPECT_EQ(RunWith({L"/VERYSILENT"}), SetupExit::kInstalled);
}

}  // namespace
