// What unattended runs decide without the system: exit codes, the /DIR folder, the run log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "install_folder_switch.h"
#include "setup_exit_code.h"
#include "setup_run_log.h"
#include "text_encoding.h"

namespace {

// Checks the parts of an unattended setup that need no installed system: a result and a restart
// flag become an exit code, a folder text is sorted into a problem kind, and log entries go to a
// file only between opening and closing. The first two tests are tables, so a new case is one more
// row. The log test works on one temporary file, which must be closed before it is read back and
// is removed before the size check, because a failing ASSERT leaves the test at once.
TEST(SetupExitCode, FollowsTheInstallerConvention) {
  const struct {
    int32_t result;
    bool restartStarted;
    int exitCode;
  } cases[] = {
      {kResultOk, false, 0},
      {kResultDirectXError, false, 0},  // the game is installed all the same
      {42, false, 0},                   // any value outside the table counts as OK
      {kResultInterErr, false, 1603},
      {kResultError, false, 1603},
      {kResultCancelUser, false, 1602},
      {kResultRestart, false, 3010},
      {kResultRestart, true, 1641},
  };
  for (const auto& c : cases) EXPECT_EQ(SetupExitCodeOf(c.result, c.restartStarted), c.exitCode) << c.result;
}

// Only a drive with a slash of either kind after its colon, or a server path, counts as whole.
// "C:Games" and "C:" depend on the current folder of the drive and "\Games" on the current drive,
// so all three are Relative.
TEST(InstallFolderSwitch, WholePathsWithoutForbiddenCharacters) {
  using P = InstallFolderProblem;
  const struct {
    const wchar_t* folder;
    P problem;
  } cases[] = {
      {L"C:\\Program Files\\Veskar", P::None},
      {L"d:/games/veskar/", P::None},
      {L"\\\\server\\share\\Games\\Veskar", P::None},
      {L"C:\\Spiele\\Veskar \u00e4\u0416", P::None},
      {L"Games\\Veskar", P::Relative},
      {L"..\\Veskar", P::Relative},
      {L"\\Games\\Veskar", P::Relative},
      {L"C:Games", P::Relative},
      {L"C:", P::Relative},
      {L"\\\\\\x", P::Relative},
      {L"", P::Relative},
      {L"C:\\Games\\Ves<kar", P::BadCharacters},
      {L"C:\\Games\\Ves|kar", P::BadCharacters},
      {L"C:\\Games\\Ves\"kar", P::BadCharacters},
      {L"C:\\Games\\a:b", P::BadCharacters},
      {L"C:\\Games\\*", P::BadCharacters},
      {L"\\\\?\\C:\\Games", P::BadCharacters},
      {L"C:\\Games\\tab\there", P::BadCharacters},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckInstallFolderSwitch(c.folder), c.problem) << WideToUtf8(c.folder);
  }
  for (P problem : {P::Relative, P::BadCharacters, P::CannotCreate}) {
    EXPECT_NE(std::wstring(InstallFolderProblemEnglish(problem)).find(L"%1"), std::wstring::npos);
    // rfind with position 0 can match only at the very start, so this checks the prefix of the
    // key.
    EXPECT_EQ(std::wstring(InstallFolderProblemKey(problem)).rfind(L"SETUP_STR_DIR_", 0), 0u);
  }
}

TEST(SetupRunLog, OneLinePerEntryOnlyWhileOpen) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("setup_run_log_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".log");
  // The exact size check below needs a file that holds this run's entries alone.
  std::filesystem::remove(path);
  SetupRunLogLine(L"before the log is open");
  ASSERT_TRUE(OpenSetupRunLog(path.wstring()));
  EXPECT_TRUE(SetupRunLogOpen());
  SetupRunLogLine(L"copy C:\\Games\\Veskar\\\u00e4.pak");
  // The "\n" becomes one blank and the "\r\n" two, hence the double blank before "here" in the
  // expected text.
  SetupRunLogLine(L"message: two\nlines\r\nhere (answer 1)");
  CloseSetupRunLog();
  SetupRunLogLine(L"after closing");
  EXPECT_FALSE(SetupRunLogOpen());

  std::string text;
  {
    // Binary mode keeps "\r\n" as two characters, which the size check counts. The inner block
    // closes the stream, since Windows does not remove a file held open this way.
    std::ifstream in(path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove(path);
  // "hh:mm:ss " before each entry; line breaks inside an entry become blanks.
  ASSERT_EQ(text.size(), 9 + std::string("copy C:\\Games\\Veskar\\\xc3\xa4.pak\r\n").size() + 9 +
                             std::string("message: two lines  here (answer 1)\r\n").size());
  // The time takes 8 characters and a blank the ninth. The length is reduced by 9 too, because
  // find counts from the start of the text.
  EXPECT_EQ(text.substr(9, text.find("\r\n") - 9), "copy C:\\Games\\Veskar\\\xc3\xa4.pak");
  EXPECT_NE(text.find("message: two lines  here (answer 1)\r\n"), std::string::npos);
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);

  // The parent folder does not exist, and opening reports failure instead of creating it.
  EXPECT_FALSE(OpenSetupRunLog((std::filesystem::temp_directory_path() / "no-such-folder-x9" / "a.log").wstring()));
  EXPECT_EQ(DatedSetupRunLogName(2026, 3, 7, 9, 5, 1), L"Setup-20260307-090501.log");
}

}  // namespace
