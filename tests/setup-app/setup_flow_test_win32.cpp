// The step machine's paths from start-up to the final message, with real scripts, tables and keys.
#include <algorithm>

#include "flow_fixture_win32.h"

namespace {

// Follows the setup application from start-up through the script, the product key question, the
// wizard or the direct installation steps, and the final step. Each test prepares a script,
// registry key, answers and hooks, calls Run, and then compares the recorded boxes, calls,
// rollbacks and result code. Hooks belong to the current app_, so they are set after NewApp,
// whereas scripts and keys written before a loop serve every case in it. Tests that need a certain
// outcome write it to resultCode from inside a hook.
constexpr unsigned kError = 0x10, kQuestionYesNo = 0x24, kExclamation = 0x30;

TEST_F(SetupFlowTest, MissingScriptShowsReadErrorThenInternalError) {
  Run();
  // The name in the title comes from the script's A line, so without a script the title still
  // shows %0. Two boxes appear: one for the cause, then the final step's message for the result
  // code.
  ExpectShown(shown_, {{L"%0 Setup", L"Cannot read " + sourceFolder_ + L"setup.dat.", kError},
                       {L"%0 Setup", L"Internal error.", kExclamation}});
  EXPECT_EQ(app_->Setup().resultCode, kResultInterErr);
  EXPECT_EQ(rollbacks_, 1);
  EXPECT_EQ(calls_, std::vector<std::wstring>{L"deleteTempFolder"});
}

TEST_F(SetupFlowTest, NoWriteAccessStopsBeforeTheScript) {
  // Must be set before Run, as the check happens at start-up. Had the script been tried first, the
  // first box would be the read error of the previous test.
  mayInstall_ = false;
  Run();  // no setup.dat either: it is never looked for
  ExpectShown(shown_, {{L"%0 Setup", L"You may not install for this machine.", kError},
                       {L"%0 Setup", L"Setup failed.", kExclamation}});
  EXPECT_EQ(app_->Setup().resultCode, kResultError);
  EXPECT_EQ(rollbacks_, 1);
}

TEST_F(SetupFlowTest, UnusableScriptShowsOnlyTheErrorMessage) {
  // Both scripts fail after their A line, which is why the title already carries the product name
  // although the script is refused.
  for (const char* script : {"A:Veskar\r\nR:<KEY>\r\n",                    // no size
                             "A:Veskar\r\nC:label:file\r\nL:1000\r\n"}) {  // 'C' with 3 tokens
    NewApp();
    WriteScript(script);
    Run();
    ExpectShown(shown_, {{L"Veskar Setup", L"Setup failed.", kExclamation}});
    EXPECT_EQ(app_->Setup().resultCode, kResultError) << script;
    EXPECT_EQ(rollbacks_, 1) << script;
  }
}

TEST_F(SetupFlowTest, AlreadyInstalledAnsweredNoCancels) {
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\n");
  // The key marks the product as installed and thereby triggers the question; the answer has to be
  // queued before Run reaches it.
  CreateProductKey();
  answers_ = {SetupBox::kIdNo};
  int wizards = 0;
  // The comma expression counts the call and then returns true, so a wizard opened by mistake
  // would show up in the count.
  app_->Hooks().runWizard = [&](CSetupObject&) { return ++wizards, true; };
  Run();
  ExpectShown(shown_, {{L"Veskar Setup", L"Veskar is already installed. Install again?", kQuestionYesNo},
                       {L"Veskar Setup", L"Cancelled by the user.", kExclamation}});
  EXPECT_EQ(app_->Setup().resultCode, kResultCancelUser);
  EXPECT_EQ(rollbacks_, 1);  // finds nothing recorded
  EXPECT_EQ(wizards, 0);
  EXPECT_EQ(resultDialogs_, 0);
}

TEST_F(SetupFlowTest, ProductKeyAndForceInstallModes) {
  // A zero answer means that none is queued, and questions is the expected number of boxes. The
  // question comes only when the key exists and forceinstall is absent. The silent mode skips the
  // wizard only for an installed product; without the key the wizard still opens.
  const struct {
    const char* option;
    bool keyPresent;
    int answer;
    size_t questions;
    int wizards;
    std::vector<int32_t> directSteps;  // installation steps run without the wizard
  } cases[] = {
      {"", false, 0, 0, 1, {}},
      {"", true, SetupBox::kIdYes, 1, 1, {}},
      {"Q:forceinstall:yes\r\n", true, 0, 0, 1, {}},
      {"Q:forceinstall:silent\r\n", false, 0, 0, 1, {}},
      {"Q:forceinstall:silent\r\n", true, 0, 0, 0, {10, 11}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.keyPresent ? " key" : " no key"));
    NewApp();
    // Removes a key left by an earlier case, so keyPresent alone decides. The result is ignored
    // because the key may not exist.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, productKey_.c_str());
    if (c.keyPresent) CreateProductKey();
    WriteScript(std::string("A:Veskar\r\nR:<KEY>\r\nL:1000\r\n") + c.option);
    if (c.answer) answers_ = {c.answer};
    int wizards = 0;
    std::vector<int32_t> steps;
    app_->Hooks().runWizard = [&](CSetupObject&) { return ++wizards, true; };
    app_->Hooks().runInstallationStep = [&](CSetupObject&, int32_t step) {
      steps.push_back(step);
      // Step 10 leads to 11, and 11 leads to 100, the final step, which gives the list {10, 11}.
      return step == 10 ? 11 : 100;
    };
    Run();
    // The run ends with kResultOk, which shows no message box of its own, so every box counted
    // here is a question.
    EXPECT_EQ(shown_.size(), c.questions);
    EXPECT_EQ(wizards, c.wizards);
    EXPECT_EQ(steps, c.directSteps);
    EXPECT_EQ(app_->Setup().resultCode, kResultOk);
    EXPECT_EQ(resultDialogs_, 1);
    EXPECT_EQ(rollbacks_, 0);
  }
}

TEST_F(SetupFlowTest, CancelledWizardStopsTheEngineFirst) {
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\n");
  // Returning false is how the wizard reports a cancel; the hook sets no result code itself.
  app_->Hooks().runWizard = [](CSetupObject&) { return false; };
  Run();
  ExpectShown(shown_, {{L"Veskar Setup", L"Cancelled by the user.", kExclamation}});
  // Copying is stopped and the command runner waited for before the temporary folder is deleted,
  // so neither is still at work when it goes.
  EXPECT_EQ(calls_, (std::vector<std::wstring>{L"stopCopyJob", L"waitCommandRunner", L"deleteTempFolder"}));
  EXPECT_EQ(rollbacks_, 1);
}

TEST_F(SetupFlowTest, WithoutWizardTheInstallationStartsAtOnce) {
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\n");
  std::vector<int32_t> steps;
  // No runWizard hook is set in this test, so the application calls the steps itself, beginning
  // with 10. The chain is 10, 11, 12, then 55.
  app_->Hooks().runInstallationStep = [&](CSetupObject&, int32_t step) {
    steps.push_back(step);
    return step < 12 ? step + 1 : 55;  // 55 has no step: on to the final step
  };
  Run();
  EXPECT_EQ(steps, (std::vector<int32_t>{10, 11, 12}));
  EXPECT_EQ(resultDialogs_, 1);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(SetupFlowTest, AStepWithoutAStepGoesToTheFinalStep) {
  // A silent reinstall runs the installation steps in the application's own loop: whatever an
  // installation step hands back that is no step (above 100 too) must still end in step 100,
  // with its message, rollback and clean-up; only 999 itself ends the run without it.
  const struct {
    int32_t next;
    int finalSteps;
  } cases[] = {{55, 1}, {101, 1}, {150, 1}, {998, 1}, {1000, 1}, {-7, 1}, {kStepFinished, 0}};
  // Key and script are made once, since NewApp replaces the application but the later cases still
  // find both.
  CreateProductKey();
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\nQ:forceinstall:silent\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    NewApp();
    const int32_t next = c.next;
    app_->Hooks().runInstallationStep = [next](CSetupObject& setup, int32_t) {
      // An error result makes the final step visible: it brings one message and one rollback,
      // where a plain success could pass without either.
      setup.resultCode = kResultError;
      return next;
    };
    Run();
    // Deleting the temporary folder happens once in each final step, so its count tells how often
    // that step ran. For kStepFinished all three counts are 0.
    const int finalSteps = static_cast<int>(std::count(calls_.begin(), calls_.end(), L"deleteTempFolder"));
    EXPECT_EQ(finalSteps, c.finalSteps);
    EXPECT_EQ(rollbacks_, c.finalSteps);
    EXPECT_EQ(shown_.size(), static_cast<size_t>(c.finalSteps));
  }
}

TEST_F(SetupFlowTest, FinalMessageOfEachResultCode) {
  // The DirectX error shows its message but ends as kResultOk with the result dialog. A restart
  // result skips that dialog whatever the answer, and only Yes raises restarts. The internal
  // error, cancel and error rows are the ones that roll back.
  const struct {
    int32_t code;
    int answer;
    std::vector<Shown> messages;
    int rollbacks, restarts, resultDialogs;
    int32_t finalCode;
  } cases[] = {
      {kResultOk, 0, {}, 0, 0, 1, kResultOk},
      {42, 0, {}, 0, 0, 1, 42},  // outside the table: as OK
      {kResultDirectXError, 0, {{L"Veskar Setup", L"DirectX could not be installed.", kExclamation}}, 0, 0, 1,
       kResultOk},
      {kResultRestart, SetupBox::kIdNo, {{L"Veskar Setup", L"Restart Windows now?", kQuestionYesNo}}, 0, 0, 0,
       kResultRestart},
      {kResultRestart, SetupBox::kIdYes, {{L"Veskar Setup", L"Restart Windows now?", kQuestionYesNo}}, 0, 1, 0,
       kResultRestart},
      {kResultInterErr, 0, {{L"Veskar Setup", L"Internal error.", kExclamation}}, 1, 0, 0, kResultInterErr},
      {kResultCancelUser, 0, {{L"Veskar Setup", L"Cancelled by the user.", kExclamation}}, 1, 0, 0,
       kResultCancelUser},
      {kResultError, 0, {{L"Veskar Setup", L"Setup failed.", kExclamation}}, 1, 0, 0, kResultError},
  };
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    NewApp();
    if (c.answer) answers_ = {c.answer};
    const int32_t code = c.code;
    // The code is planted while the wizard returns true, so even kResultCancelUser gets here
    // without the cancel path. That is why calls_ below holds no "stopCopyJob".
    app_->Hooks().runWizard = [code](CSetupObject& setup) {
      setup.resultCode = code;
      return true;
    };
    Run();
    ExpectShown(shown_, c.messages);
    EXPECT_EQ(rollbacks_, c.rollbacks);
    EXPECT_EQ(restarts_, c.restarts);
    EXPECT_EQ(resultDialogs_, c.resultDialogs);
    EXPECT_EQ(app_->Setup().resultCode, c.finalCode);
    EXPECT_EQ(calls_, std::vector<std::wstring>{L"deleteTempFolder"});
  }
}

TEST_F(SetupFlowTest, SuccessWithoutResultOptionAndActionsIsSilent) {
  // Silence needs both conditions: the option is off and the script has no final actions. With an
  // action present the result dialog would still come.
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\nQ:showresultok:no\r\n");
  app_->Hooks().runWizard = [](CSetupObject&) { return true; };
  Run();
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(resultDialogs_, 0);
}

TEST_F(SetupFlowTest, CommandLineAndApplicationTitle) {
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\n");
  app_->Hooks().runWizard = [](CSetupObject&) { return true; };
  // A recognisable name is set before InitInstance, so the check after ExitInstance can tell a
  // restored name from the setup title.
  app_->m_pszAppName = L"framework name";
  app_->SetArguments({L"-DEBUG"});
  // InitInstance carries out the whole run and returns false, which in MFC ends the program
  // without entering a message loop.
  EXPECT_FALSE(app_->InitInstance());
  EXPECT_TRUE(app_->Setup().debugMode);
  EXPECT_EQ(app_->Setup().applicationTitle, L"Veskar Setup");
  EXPECT_STREQ(app_->m_pszAppName, L"Veskar Setup");
  app_->ExitInstance();
  EXPECT_STREQ(app_->m_pszAppName, L"framework name");

  NewApp();
  app_->Hooks().runWizard = [](CSetupObject&) { return true; };
  Run({sourceFolder_ + L"no-such-module.dll"});  // a data module without resources: files are used
  EXPECT_FALSE(app_->Setup().debugMode);
  // An argument that is not a switch is taken as the data module's path and is kept even though no
  // such file can be loaded.
  EXPECT_EQ(app_->Setup().dataModulePath, sourceFolder_ + L"no-such-module.dll");
  EXPECT_EQ(app_->Setup().resultCode, kResultOk);
  EXPECT_EQ(app_->Setup().sourceFolder, sourceFolder_);
  EXPECT_EQ(app_->Setup().scriptPath, sourceFolder_ + L"setup.dat");
  // The script says nothing about DirectX, so this checks the default.
  EXPECT_TRUE(app_->Setup().installDirectX);
}

}  // namespace
