// Final actions and the end-of-run lists of the final step.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "flow_fixture_win32.h"

namespace {

// Runs the setup application with scripts that carry O, W, E and U lines and checks what the final
// step makes of them. RecordLaunches replaces the hooks that start programs, open files and make
// shortcuts with recorders, so launches_, opened_ and calls_ hold what the run asked for. The
// ticks in ticks_ and the hooks on app_ must be in place before Run, which performs the whole
// flow. Two tests start real processes instead, and the last one looks at the files and folders
// left on disk.
class FinalActionsTest : public SetupFlowTest {
 protected:
  // The base SetUp has to run first because install_ is built from sourceFolder_. The closing
  // backslash stays in install_, so the tests append bare file names to it.
  void SetUp() override {
    SetupFlowTest::SetUp();
    install_ = sourceFolder_ + L"inst\\";
    std::filesystem::create_directories(install_);
  }
  void RecordLaunches() {
    SetupFlowHooks& hooks = app_->Hooks();
    // A wizard that returns true without touching the setup object leaves the result code alone,
    // so the run moves on to the final step.
    hooks.runWizard = [](CSetupObject&) { return true; };
    // The launch is recorded before the answer is given, so a refused program is still counted. A
    // name containing "missing" plays the program that cannot be started.
    hooks.startProcess = [this](const SetupProcessLaunch& launch) {
      launches_.push_back(launch);
      return launch.program.find(L"missing") == std::wstring::npos;
    };
    hooks.shellOpen = [this](const std::wstring& file, const std::wstring& folder) {
      opened_.push_back(file + L"|" + folder);
    };
    // These three hooks write to the same calls_ list that receives "deleteTempFolder", so one
    // comparison covers the order between them.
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
  // The third field picks the base folder: D gives the install folder, S the source folder, and A
  // takes the text as it stands or as a built-in command. So "W:+:S:tool.exe /x" becomes
  // sourceFolder_ plus "tool.exe", arguments "/x", with waiting on.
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
  // One tick for each of the ten script lines, in script order. The third line has '-' as its
  // default, so game.exe starting shows that the tick decides and not the script's sign.
  ticks_ = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  RecordLaunches();
  Run();

  // The file entry loses its %L and resolves to the readme.txt created above, while the web
  // address keeps its %L and gets an empty folder.
  EXPECT_EQ(opened_, (std::vector<std::wstring>{install_ + L"readme.txt|" + install_, L"http://example.invalid/%L|"}));
  // The four are tool, game, setup and missing. The unknown command and the Z line start nothing,
  // and the failed launch comes last without turning the final message into an error.
  ASSERT_EQ(launches_.size(), 4u);
  EXPECT_EQ(launches_[0].program, sourceFolder_ + L"tool.exe");
  EXPECT_EQ(launches_[0].arguments, L"/x");
  EXPECT_TRUE(launches_[0].wait);
  EXPECT_EQ(launches_[1].program, install_ + L"game.exe");
  EXPECT_EQ(launches_[1].arguments, L"-window");
  EXPECT_EQ(launches_[1].currentFolder, install_);
  EXPECT_FALSE(launches_[1].wait);
  EXPECT_EQ(launches_[2].program, install_ + L"setup.exe");
  EXPECT_EQ(launches_[2].arguments, L"");
  EXPECT_EQ(launches_[3].program, install_ + L"missing.exe");
  // Each shortcut command is followed by its own writing of the log groups, and "CreateSendTo"
  // matches in spite of its capitals.
  EXPECT_EQ(calls_, (std::vector<std::wstring>{L"desktop", L"logs", L"sendto", L"logs", L"deleteTempFolder"}));
  // A waited action ran: the success message closes the run.
  ExpectShown(shown_, {{L"Veskar Setup", L"Veskar is ready.", 0x0}});
}

TEST_F(FinalActionsTest, UntickedActionsNeverRun) {
  WriteScript(ScriptWith("W:+:S:tool.exe|Tool\r\nO:+:D:readme.txt|Readme\r\nE:+:A:createdesktop|Desktop\r\n"));
  // Zeros override the '+' defaults. As no waited action runs, the success message stays away too.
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
  // Without a dialog hook the signs decide: a.txt is '+' and opens, b.txt is '-' and does not, and
  // c.txt is '+' but has no label, so it is left out as well.
  WriteScript(ScriptWith("O:+:D:a.txt|A\r\nO:-:D:b.txt|B\r\nO:+:D:c.txt\r\n"));
  RecordLaunches();
  app_->Hooks().showResultDialog = nullptr;
  Run();
  ExpectShown(shown_, {{L"Veskar Setup", L"Veskar is installed.", 0x0}});
  EXPECT_EQ(opened_, (std::vector<std::wstring>{install_ + L"a.txt|" + install_}));
}

TEST_F(FinalActionsTest, RunAndWaitStartsARealProcessAndWaitsForIt) {
  // RecordLaunches is not called here, so the command really runs. The marker has a relative name
  // and is looked for as soon as Run returns, so the test needs both the waiting and sourceFolder_
  // as the working folder.
  WriteScript(ScriptWith("W:+:A:cmd.exe /c echo done> waited-marker.txt|Run\r\n"));
  ticks_ = {1};
  app_->Hooks().runWizard = [](CSetupObject&) { return true; };
  Run();
  EXPECT_TRUE(std::filesystem::exists(sourceFolder_ + L"waited-marker.txt"));
  ExpectShown(shown_, {{L"Veskar Setup", L"Veskar is ready.", 0x0}});
}

// The game's folder has a blank in its name and a program is planted where Windows would try the
// shorter path at that blank ("C:\Games\SecRev.exe" beside "C:\Games\SecRev Demo"): the waited
// action starts the game, with its arguments, and never the planted program.
TEST_F(FinalActionsTest, RunAndWaitNeverStartsAProgramPlantedBesideTheInstallFolder) {
  const std::filesystem::path games = L"C:\\Games", install = games / L"SecRev Demo";
  std::filesystem::create_directories(install);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The recorder is found relative to the test program: for C:\out\bin\test.exe it is
  // C:\out\standins\runafter-recorder.exe.
  const std::filesystem::path recorder = std::filesystem::path(self).parent_path().parent_path() / L"standins" /
                                         L"runafter-recorder.exe";
  // Both places get the same recorder, so whichever program is started leaves its own path in the
  // record.
  std::filesystem::copy_file(recorder, games / L"SecRev.exe", std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(recorder, install / L"game.exe", std::filesystem::copy_options::overwrite_existing);
  const std::wstring record = sourceFolder_ + L"runs.txt";
  // A child process inherits the environment, so the variable must be set before Run. It is
  // cleared afterwards to keep it out of later tests.
  SetEnvironmentVariableW(L"STANDIN_RUNAFTER_LOG", record.c_str());
  WriteScript("A:Veskar\r\nR:<KEY>\r\nL:1000\r\nI:N:C:\\Games\\SecRev Demo\r\nW:+:D:game.exe -x|Play\r\n");
  ticks_ = {1};
  app_->Hooks().runWizard = [](CSetupObject&) { return true; };
  Run();
  SetEnvironmentVariableW(L"STANDIN_RUNAFTER_LOG", nullptr);
  // The error_code overloads do not throw, so a failed removal cannot hide the checks below.
  // C:\Games itself goes only if it is empty by then.
  std::error_code ignored;
  std::filesystem::remove(games / L"SecRev.exe", ignored);
  std::filesystem::remove_all(install, ignored);
  std::filesystem::remove(games, ignored);

  std::ifstream in(std::filesystem::path(record), std::ios::binary);
  std::string runs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string game = "C:\\Games\\SecRev Demo\\game.exe|\"C:\\Games\\SecRev Demo\\game.exe\" -x|";
  // Only the start is compared because more text may follow the command line. With an empty
  // record, substr yields an empty string and the check fails without throwing.
  EXPECT_EQ(runs.substr(0, game.size()), game);
  EXPECT_EQ(runs.find("SecRev.exe"), std::string::npos) << runs;
}

TEST_F(FinalActionsTest, EndOfRunListsAfterSuccessAndFailure) {
  for (const int32_t code : {kResultOk, kResultError}) {
    SCOPED_TRACE(code);
    // Each round needs a new application and a freshly built tree, since the round before has
    // removed old.txt and emptydir.
    NewApp();
    std::filesystem::create_directories(install_ + L"emptydir");
    std::filesystem::create_directories(install_ + L"fulldir");
    std::ofstream(std::filesystem::path(install_ + L"fulldir\\keep.txt")) << "x";
    std::ofstream(std::filesystem::path(install_ + L"old.txt")) << "x";
    // Names that leave the install folder are passed over: the victims beside it stay.
    std::ofstream(std::filesystem::path(sourceFolder_ + L"victim.txt")) << "x";
    std::filesystem::create_directories(sourceFolder_ + L"victimdir");
    // F entries remove files and S entries remove folders, the latter only when empty, so fulldir
    // survives. The last name has a blank after its first dots; read without it, the path climbs
    // from fulldir to the install folder and then to victim.txt beside it.
    WriteScript(ScriptWith("U:F:old.txt\r\nU:S:emptydir\r\nU:S:fulldir\r\nU:F:never-there.txt\r\n"
                           "U:F:..\\victim.txt\r\nU:S:..\\victimdir\r\nU:F:<SRC>victim.txt\r\nU:F:fulldir\\.. \\..\\victim.txt\r\n"));
    app_->Hooks().runWizard = [code](CSetupObject& setup) {
      setup.resultCode = code;
      return true;
    };
    Run();
    EXPECT_FALSE(std::filesystem::exists(install_ + L"old.txt"));
    EXPECT_FALSE(std::filesystem::exists(install_ + L"emptydir"));
    EXPECT_TRUE(std::filesystem::exists(install_ + L"fulldir\\keep.txt"));
    EXPECT_TRUE(std::filesystem::exists(sourceFolder_ + L"victim.txt"));
    EXPECT_TRUE(std::filesystem::exists(sourceFolder_ + L"victimdir"));
  }
}

}  // namespace
