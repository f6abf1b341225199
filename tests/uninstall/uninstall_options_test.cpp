/*
 * Checks how the uninstaller reads its command line, from the raw text down to the path of its
 * log. ArgumentsStart finds where the program part ends, ParseUninstallOptions turns the separate
 * arguments into options, and ResolveLogPath makes a full path of the log name, falling back to
 * the program's own name when none was given.
 */
#include <gtest/gtest.h>

#include "uninstall_options.h"

TEST(UninstallOptions, SilentSwitchesLogAndFinishStage) {
  UninstallOptions o;
  ASSERT_TRUE(ParseUninstallOptions({L"/S", L"Addon.log"}, o));
  EXPECT_TRUE(o.silent);
  EXPECT_EQ(o.log, L"Addon.log");
  for (const wchar_t* s : {L"-s", L"/silent", L"-SILENT", L"--silent", L"/VERYSILENT", L"-verysilent"}) {
    ASSERT_TRUE(ParseUninstallOptions({s}, o));
    EXPECT_TRUE(o.silent) << s;
  }
  ASSERT_TRUE(ParseUninstallOptions({L"/finish", L"1234", L"88"}, o));
  EXPECT_TRUE(o.finish);
  EXPECT_EQ(o.waitHandle, 1234u);
  EXPECT_EQ(o.listHandle, 88u);
  // The same object has gone through the parses above and was silent after the loop, so this
  // passes only if parsing clears what an earlier call set. An unknown switch is skipped and is
  // not taken for the log.
  ASSERT_TRUE(ParseUninstallOptions({L"/unknown", L"C:\\Games\\a.log"}, o));
  EXPECT_FALSE(o.silent);
  EXPECT_EQ(o.log, L"C:\\Games\\a.log");
}

TEST(UninstallOptions, RefusesTwoLogsAndABadFinishHandle) {
  UninstallOptions o;
  EXPECT_FALSE(ParseUninstallOptions({L"a.log", L"b.log"}, o));
  EXPECT_FALSE(ParseUninstallOptions({L"/finish"}, o));
  EXPECT_FALSE(ParseUninstallOptions({L"/finish", L"12"}, o));
  // The whole argument has to be a number: digits followed by a letter are refused, and so is a
  // sign in the next case.
  EXPECT_FALSE(ParseUninstallOptions({L"/finish", L"12x", L"3"}, o));
  EXPECT_FALSE(ParseUninstallOptions({L"/finish", L"12", L"-3"}, o));
}

TEST(UninstallOptions, LogPaths) {
  EXPECT_EQ(DefaultLogPathFor(L"C:\\Games\\Veskar\\Uninstall.exe"), L"C:\\Games\\Veskar\\Uninstall.log");
  EXPECT_EQ(DefaultLogPathFor(L"C:\\Games\\Veskar\\Remove"), L"C:\\Games\\Veskar\\Remove.log");
  // A dot that starts the file name begins no extension, so .log is appended here, while a.b.exe
  // below loses just its last part.
  EXPECT_EQ(DefaultLogPathFor(L"C:\\G\\.hidden"), L"C:\\G\\.hidden.log");
  EXPECT_EQ(DefaultLogPathFor(L"C:\\G\\a.b.exe"), L"C:\\G\\a.b.log");
  const std::wstring program = L"C:\\Games\\Veskar\\Uninstall.exe";
  EXPECT_EQ(ResolveLogPath(L"", program), L"C:\\Games\\Veskar\\Uninstall.log");
  EXPECT_EQ(ResolveLogPath(L"Addon.log", program), L"C:\\Games\\Veskar\\Addon.log");
  EXPECT_EQ(ResolveLogPath(L"D:\\Other\\x.log", program), L"D:\\Other\\x.log");
  EXPECT_EQ(ResolveLogPath(L"\\\\srv\\share\\x.log", program), L"\\\\srv\\share\\x.log");
}

// The program part of the command line, as Windows resolves an uninstall entry's unquoted command:
// the shortest part cut at a blank that names the running program.
TEST(UninstallOptions, ArgumentsStartAfterAnUnquotedProgramPathWithBlanks) {
  const std::wstring program = L"C:\\Program Files\\Quellon\\Lantern Keep\\Uninstall.exe";
  // Stands in for the check against the running program; a part without its extension matches as
  // well.
  const auto namesProgram = [&](const std::wstring& part) { return part == program || part + L".exe" == program; };
  const struct {
    const wchar_t* commandLine;
    const wchar_t* arguments;
  } cases[] = {
      {L"C:\\Program Files\\Quellon\\Lantern Keep\\Uninstall.exe", L""},
      {L"C:\\Program Files\\Quellon\\Lantern Keep\\Uninstall.exe /S", L" /S"},
      {L"  C:\\Program Files\\Quellon\\Lantern Keep\\Uninstall.exe\t/S x.log", L"\t/S x.log"},
      {L"C:\\Program Files\\Quellon\\Lantern Keep\\Uninstall /S", L" /S"},  // ".exe" left out
      {L"\"C:\\Program Files\\Quellon\\Lantern Keep\\Uninstall.exe\" /S", L" /S"},
      {L"\"C:\\Program Files\\Quellon\\Lantern Keep\\Uninstall.exe\"", L""},
      {L"\"C:\\Program Files\\unclosed /S", L""},
      // Not this program's path (started through the search path, or a short name): the first
      // blank ends the program part, as for any other program.
      {L"Uninstall.exe /S Addon.log", L" /S Addon.log"},
      {L"C:\\PROGRA~1\\Quellon\\LANTER~1\\Uninstall.exe /S", L" /S"},
      {L"", L""},
  };
  for (const auto& c : cases) {
    const std::wstring line = c.commandLine;
    // The rest keeps the blank that ended the program part. For the unquoted path, the cut after
    // "C:\Program" names nothing, so the search goes on to the blank before /S. With an unclosed
    // quote the whole line is the program and no arguments remain.
    EXPECT_EQ(line.substr(ArgumentsStart(line, namesProgram)), c.arguments) << line;
  }
}
