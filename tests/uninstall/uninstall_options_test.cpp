#include <gtest/gtest.h>

#include "uninstall_options.h"

TEST(UninstallOptions, SilentSwitchesLogAndFinishStage) {
  UninstallOptions o;
  ASSERT_TRUE(ParseUninstallOptions({L"/S", L"Addon.log"}, o));
  EXPECT_TRUE(o.silent);
  EXPECT_EQ(o.log, L"Addon.log");
  for (const wchar_t* s : {L"-s", L"/silent", L"-SILENT", L"--silent"}) {
    ASSERT_TRUE(ParseUninstallOptions({s}, o));
    EXPECT_TRUE(o.silent) << s;
  }
  ASSERT_TRUE(ParseUninstallOptions({L"/finish", L"1234"}, o));
  EXPECT_TRUE(o.finish);
  EXPECT_EQ(o.waitHandle, 1234u);
  ASSERT_TRUE(ParseUninstallOptions({L"/unknown", L"C:\\Games\\a.log"}, o));
  EXPECT_FALSE(o.silent);
  EXPECT_EQ(o.log, L"C:\\Games\\a.log");
}

TEST(UninstallOptions, RefusesTwoLogsAndABadFinishHandle) {
  UninstallOptions o;
  EXPECT_FALSE(ParseUninstallOptions({L"a.log", L"b.log"}, o));
  EXPECT_FALSE(ParseUninstallOptions({L"/finish"}, o));
  EXPECT_FALSE(ParseUninstallOptions({L"/finish", L"12x"}, o));
}

TEST(UninstallOptions, LogPaths) {
  EXPECT_EQ(DefaultLogPathFor(L"C:\\Games\\Veskar\\Uninstall.exe"), L"C:\\Games\\Veskar\\Uninstall.log");
  EXPECT_EQ(DefaultLogPathFor(L"C:\\Games\\Veskar\\Remove"), L"C:\\Games\\Veskar\\Remove.log");
  EXPECT_EQ(DefaultLogPathFor(L"C:\\G\\.hidden"), L"C:\\G\\.hidden.log");
  EXPECT_EQ(DefaultLogPathFor(L"C:\\G\\a.b.exe"), L"C:\\G\\a.b.log");
  const std::wstring program = L"C:\\Games\\Veskar\\Uninstall.exe";
  EXPECT_EQ(ResolveLogPath(L"", program), L"C:\\Games\\Veskar\\Uninstall.log");
  EXPECT_EQ(ResolveLogPath(L"Addon.log", program), L"C:\\Games\\Veskar\\Addon.log");
  EXPECT_EQ(ResolveLogPath(L"D:\\Other\\x.log", program), L"D:\\Other\\x.log");
  EXPECT_EQ(ResolveLogPath(L"\\\\srv\\share\\x.log", program), L"\\\\srv\\share\\x.log");
}
