// Final actions and the end-of-run lists of the final step.
#include <filesystem>
#include <fstream>

#include "flow_fixture_win32.h"

namespace {

class FinalActionsTest : public SetupFlowTest {
 protected:
  void SetUp() override {
    SetupFlowTest::SetUp();
    install_ = sourceFolder_ + L"inst\\";
    std::filesystem::create_directories(install_);
  }
  void RecordLaunches() {
    SetupFlowHooks& hooks = app_->Hooks();
    hooks.runWizard = [](CSetupObject&) { return true; };
    hooks.startProcess = [this](const SetupProcessLaunch& launch) {
      launches_.push_back(launch);
      return launch.applicationName.find(L"missing") == std::wstring::npos &&
             launch.commandLine.find(L"missing") == std::wstring::npos;
    };
    hooks.shellOpen = [this](const std::wstring& file, const std::wstring& folder) {
      opened_.push_back(file + L"|" + folder);
    };
    hooks.createDesktopShortcuts = [this](CSetupObject&) { calls_.push_back(L"desktop"); };
    hooks.createSendToShortcuts = [this](CSetupObject&) { calls_.push_back(L"sendto"); };
    hooks.writeLogGroups = [this](CSetupObject&) { calls_.push_back(L"logs"); };
  }
  std::string ScriptWith(const std::string& lines) {
    return "A:Veskar\r\nR:<KEY>\r\nL:1000\r\nI:N:<SRC>inst\r\n" + lines;
  }
  std::wstring install_;
  std::vector<SetupProcessLaunch> launches_;
  std::vector<std::wstring> opened_;
};

TEST_F(FinalActionsTest, TickedActionsRunByKindAndBase) {
  std::ofstream(std::filesystem::path(install_ + L"readme.txt")) << "x";
  WriteScript(ScriptWith("O:+:D:readme%L.txt|Readme\r\n"
                         "W:+:S:tool.exe /x|Tool\r\n"
                         "E:-:D:game.exe -window|Play\r\n"
                         "E:+:A:createdesktop|Desktop\r\n"
                         "e:+:a:CreateSendTo|Send to\r\n"
                         "E:+:A:unknown|Nothing\r\n"
                         "E:+:D:setup.exe|Again\r\n"
                         "O:+:A:http://example.invalid/%L|Site\r\n"
                         "W:+:D:missing.exe|Fails\r\n"
                         "Z:+:D:other|Other kind\r\n"));
  ticks_ = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  RecordLaunches();
  Run();

  EXPECT_EQ(opened_, (std::vector<std::wstring>{install_ + L"readme.txt|" + install_, L"http://example.invalid/%L|"}));
  ASSERT_EQ(launches_.size(), 4u);
  EXPECT_EQ(launches_[0].applicationName, L"");
  EXPECT_EQ(launches_[0].commandLine, sourceFolder_ + L"tool.exe /x");
  EXPECT_TRUE(launches_[0].wait);
  EXPECT_EQ(launches_[1].applicationName, install_ + L"game.exe");
  EXPECT_EQ(launches_[1].commandLine, L"\"" + install_ + L"game.exe\" -window");
  EXPECT_EQ(launches_[1].currentFolder, install_);
  EXPECT_FALSE(launches_[1].wait);
  EXPECT_EQ(launches_[2].applicationName, install_ + L"setup.exe");
  EXPECT_EQ(launches_[2].commandLine, L"");
  EXPECT_EQ(launches_[3].commandLine, install_ + L"missing.exe");
  EXPECT_EQ(calls_, (std::vector<std::wstring>{L"desktop", L"logs", L"sendto", L"logs", L"deleteTempFolder"}));
  // A waited action ran: the success message closes the run.
  ExpectShown(shown_, {{L"Veskar Setup", L"Veskar is ready.", 0x0}});
}

TEST_F(FinalActionsTest, UntickedActionsNeverRun) {
  WriteScript(ScriptWith("W:+:S:tool.exe|Tool\r\nO:+:D:readme.txt|Readme\r\nE:+:A:createdesktop|Desktop\r\n"));
  ticks_ = {0, 0, 0};
  RecordLaunches();
  Run();
  EXPECT_TRUE(launches_.empty());
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(shown_.empty());
}

TEST_F(FinalActionsTest, WaitedActionWithoutResultOptionShowsNothing) {
  WriteScript(ScriptWith("Q:showresultok:no\r\nW:+:S:tool.exe|Tool\r\n"));
  ticks_ = {1};
  RecordLaunches();
  Run();
  EXPECT_EQ(launches_.size(), 1u);
  EXPECT_EQ(resultDialogs_, 1);  // final actions exist: the dialog still comes
  EXPECT_TRUE(shown_.empty());
}

TEST_F(FinalActionsTest, StandInResultDialogTakesTheDefaultTicks) {
  WriteScript(ScriptWith("O:+:D:a.txt|A\r\nO:-:D:b.txt|B\r\nO:+:D:c.txt\r\n"));
  RecordLaunches();
  app_->Hooks().showResultDialog = nullptr;
  Run();
  ExpectShown(shown_, {{L"Veskar Setup", L"Veskar is installed.", 0x0}});
  EXPECT_EQ(opened_, (std::vector<std::wstring>{install_ + L"a.txt|" + install_}));
}

TEST_F(FinalActionsTest, RunAndWaitStartsARealProcessAndWaitsForIt) {
  WriteScript(ScriptWith("W:+:A:cmd.exe /c echo done> waited-marker.txt|Run\r\n"));
  ticks_ = {1};
  app_->Hooks().runWizard = [](CSetupObject&) { return true; };
  Run();
  EXPECT_TRUE(std::filesystem::exists(sourceFolder_ + L"waited-marker.txt"));
  ExpectShown(shown_, {{L"Veskar Setup", L"Veskar is ready.", 0x0}});
}

TEST_F(FinalActionsTest, EndOfRunListsAfterSuccessAndFailure) {
  for (const int32_t code : {kResultOk, kResultError}) {
    SCOPED_TRACE(code);
    NewApp();
    std::filesystem::create_directories(install_ + L"emptydir");
    std::filesystem::create_directories(install_ + L"fulldir");
    std::ofstream(std::filesystem::path(install_ + L"fulldir\\keep.txt")) << "x";
    std::ofstream(std::filesystem::path(install_ + L"old.txt")) << "x";
    WriteScript(ScriptWith("U:F:old.txt\r\nU:S:emptydir\r\nU:S:fulldir\r\nU:F:never-there.txt\r\n"));
    app_->Hooks().runWizard = [code](CSetupObject& setup) {
      setup.resultCode = code;
      return true;
    };
    Run();
    EXPECT_FALSE(std::filesystem::exists(install_ + L"old.txt"));
    EXPECT_FALSE(std::filesystem::exists(install_ + L"emptydir"));
    EXPECT_TRUE(std::filesystem::exists(install_ + L"fulldir\\keep.txt"));
  }
}

}  // namespace
