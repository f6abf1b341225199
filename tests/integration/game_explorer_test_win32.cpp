// Game Explorer through the stand-in helper library installed in a scratch install folder.
#include <gtest/gtest.h>

#include "game_explorer.h"
#include "install_log.h"
#include "integration_fixture_win32.h"
#include "system_integration.h"

namespace {

constexpr char kFixedGuid[] = "{6B3C2E6A-1F2D-4C5B-9A8E-0123456789AB}";

// Each test gets its own scratch folder, where Game plays the install folder and calls.txt lies
// beside it. The library learns the path of calls.txt from an environment variable, so a test sees
// the calls made inside the DLL by reading that file.
class GameExplorer : public ::testing::Test {
protected:
  void SetUp() override {
    InstallIntegrationUndoHandlers();
    folder_ = MakeScratchFolder(L"IntegGame");
    record_ = folder_ + L"\\calls.txt";
    const std::string recordPath = Narrow(record_);
    SetVariable("STANDIN_GAMEUX_LOG", &recordPath);
    // The variable belongs to the process, not to the fixture, so it is cleared before and after
    // each test; a forced result carried over would change the outcome of the next one.
    SetVariable("STANDIN_GAMEUX_ADD_RESULT", nullptr);
    setup_.installFolder = folder_ + L"\\Game\\";
    setup_.gameExplorerDefinition = L"bin\\gdf.dll";
    AddLogGroup(setup_, L"Uninstall.log", L"unused", {L"Uninstall.log"}, true);
  }
  void TearDown() override {
    SetVariable("STANDIN_GAMEUX_LOG", nullptr);
    SetVariable("STANDIN_GAMEUX_ADD_RESULT", nullptr);
    RemoveTree(folder_);
  }
  void InstallLibrary(const std::wstring& variant = {}) {
    ASSERT_TRUE(CopyInto(StandinFolder() + variant + L"\\GameuxInstallHelper.dll", folder_ + L"\\Game"));
  }
  std::string Folder() const { return Narrow(folder_) + "\\Game\\"; }

  CSetupObject setup_;
  std::wstring folder_, record_;
};

TEST_F(GameExplorer, RegistersTasksWithGapsAndRecordsTheGuid) {
  InstallLibrary();
  // The second line has no colon and is dropped, yet it uses up its position: the tasks expected
  // below have the numbers 0 and 2.
  setup_.gameExplorerPlayTasks = {L"Play:bin\\game.exe:-window", L"broken", L"Safe mode:bin\\game.exe"};
  setup_.gameExplorerSupportTasks = {L"Manual:docs\\manual.pdf", L"Web:site.url:a:b"};
  ASSERT_TRUE(RegisterWithGameExplorer(setup_));
  EXPECT_EQ(setup_.resultCode, kResultOk);
  const std::string f = Folder();
  // The add call is given an all-zero GUID while the tasks carry kFixedGuid, which shows that they
  // use the one the helper handed back. Play tasks have 0 in the fourth field and support tasks 1,
  // each kind counting from 0.
  const std::vector<std::string> expected = {
      "AddToGameExplorerA|" + f + "bin\\gdf.dll|" + f + "|2|{00000000-0000-0000-0000-000000000000}",
      "CreateTaskA|2|" + std::string(kFixedGuid) + "|0|0|Play|" + f + "bin\\game.exe|-window",
      "CreateTaskA|2|" + std::string(kFixedGuid) + "|0|2|Safe mode|" + f + "bin\\game.exe|",
      "CreateTaskA|2|" + std::string(kFixedGuid) + "|1|0|Manual|" + f + "docs\\manual.pdf|",
      "CreateTaskA|2|" + std::string(kFixedGuid) + "|1|1|Web|" + f + "site.url|a:b",
  };
  EXPECT_EQ(ReadLines(record_), expected);
  // The path holds a drive colon of its own, so only the first colon after the GUID can separate
  // the two parts.
  const std::wstring entry = L"G:{6B3C2E6A-1F2D-4C5B-9A8E-0123456789AB}:" + setup_.installFolder +
                             L"GameuxInstallHelper.dll";
  EXPECT_EQ(FindGroup(setup_, L"Uninstall.log")->entries, StringList{entry});

  // With the old record gone, the file read below holds only the calls of the rollback.
  DeleteFileW(record_.c_str());
  RollbackInstallation(setup_);
  EXPECT_EQ(ReadLines(record_), (std::vector<std::string>{"RemoveFromGameExplorer|" + std::string(kFixedGuid),
                                                          "RemoveTasks|" + std::string(kFixedGuid)}));
}

TEST_F(GameExplorer, AllUsersUseScopeThree) {
  InstallLibrary();
  setup_.allUsers = 1;
  setup_.gameExplorerPlayTasks = {L"Play:game.exe"};
  ASSERT_TRUE(RegisterWithGameExplorer(setup_));
  const std::vector<std::string> lines = ReadLines(record_);
  ASSERT_EQ(lines.size(), 2u);
  // The pattern includes the separators and the start of the GUID, so a 3 in the unique folder
  // name cannot match it.
  EXPECT_NE(lines[0].find("|3|{0000"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("CreateTaskA|3|", 0), 0u) << lines[1];
}

TEST_F(GameExplorer, FailuresEndWithErrorAndRecordNothing) {
  struct Case {
    const wchar_t* variant;  // null: no library installed
    const char* addResult;
    int32_t result;
    // Tells how far the registration got: 0 when it ended before a recorded call, 1 when the add
    // call was made and refused.
    size_t calls;
  } cases[] = {
      {nullptr, nullptr, kResultError, 0},
      {L"\\gameux-without-add", nullptr, kResultError, 0},
      {L"", "0x80004005", kResultError, 1},
      {L"\\gameux-without-task", nullptr, kResultOk, 0},  // nothing registered, no error
  };
  for (const Case& c : cases) {
    // The cases share one folder. A record left by the refused add would give the last case one
    // call instead of none.
    DeleteFileW((folder_ + L"\\Game\\GameuxInstallHelper.dll").c_str());
    DeleteFileW(record_.c_str());
    if (c.variant) InstallLibrary(c.variant);
    const std::string add = c.addResult ? c.addResult : "";
    SetVariable("STANDIN_GAMEUX_ADD_RESULT", c.addResult ? &add : nullptr);
    // The error of the case before stays in the object otherwise, and the last case expects
    // kResultOk.
    setup_.resultCode = kResultOk;
    EXPECT_EQ(RegisterWithGameExplorer(setup_), c.result == kResultOk);
    EXPECT_EQ(setup_.resultCode, c.result);
    EXPECT_EQ(ReadLines(record_).size(), c.calls);
    EXPECT_TRUE(FindGroup(setup_, L"Uninstall.log")->entries.empty());
  }
}

TEST_F(GameExplorer, NoDefinitionNoCallsAndBadEntriesAreIgnored) {
  InstallLibrary();
  setup_.gameExplorerDefinition.clear();
  EXPECT_TRUE(RegisterWithGameExplorer(setup_));
  const std::wstring library = setup_.installFolder + L"GameuxInstallHelper.dll";
  // Three kinds of bad entry: a GUID that does not parse with a library that exists, a good GUID
  // with a missing library, and text with neither. The empty record shows that no helper call came
  // of them.
  UnregisterFromGameExplorer(L"{not a guid}:" + library);
  UnregisterFromGameExplorer(L"{6B3C2E6A-1F2D-4C5B-9A8E-0123456789AB}:" + folder_ + L"\\missing.dll");
  UndoEntry(L"G:nothing");
  EXPECT_TRUE(ReadLines(record_).empty());
}

}  // namespace
