// Loading files into named tables, priorities, merging, and lookups.
#include "CPreprocessorFunctions.h"
#include "DiagnosticRecorder.h"
#include "Stringtable.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{
// Tables read from an in-memory file set; every test starts without tables.
class StringtableLoad : public testing::Test
{
protected:
  // Each member is given the address of the one before it, which works because members are built
  // in the order they are declared. They are destroyed in reverse, so `_scoped` goes while the
  // functions it points to still exist. Keep the declarations in this order.
  StringtableLoad() : _functions(&_files), _scoped(&_functions) {}
  void SetUp() override
  {
    // Tables and language are shared by the whole process, so both are set here; otherwise a test
    // would see what the one before it left.
    ClearStringtables();
    SetStringtableLanguage("English");
  }
  void TearDown() override { ClearStringtables(); }

  void AddFile(const std::string& name, const std::string& text) { _files.AddFile(name, text); }

  MemoryPreprocFileSystem _files;
  CPreprocessorFunctions _functions;
  ScopedPreprocessorFunctions _scoped;
  DiagnosticRecorder _log;
};

TEST_F(StringtableLoad, LoadsAndLooksUp)
{
  // The LANGUAGE row names the columns, and the chosen language decides which one is loaded: Czech
  // is the second text column, hence Hotovo. The language is set before loading. Keys are found in
  // any case.
  AddFile("setup.csv", "LANGUAGE,English,Czech\nSETUP_STR_RESULT_OK,Done,Hotovo\n");
  SetStringtableLanguage("Czech");
  ASSERT_TRUE(LoadStringtable("global", "setup.csv", 0, true));
  EXPECT_EQ(LookupString("SETUP_STR_RESULT_OK"), "Hotovo");
  EXPECT_EQ(LookupString("setup_str_result_ok"), "Hotovo");
  EXPECT_TRUE(_log.lines.empty());
}

TEST_F(StringtableLoad, MissingKey)
{
  // A missing key gives a visible marker text instead of an empty string, and is logged by name.
  EXPECT_EQ(LookupString("NOPE"), "!!! MISSING STRING");
  EXPECT_EQ(_log.lines, std::vector<std::string>{"String NOPE not found"});
}

TEST_F(StringtableLoad, MissingFileLoadsNothingAndLogsNothing)
{
  EXPECT_FALSE(LoadStringtable("global", "setup.csv", 0, true));
  EXPECT_TRUE(_log.lines.empty());
}

TEST_F(StringtableLoad, PreprocessorErrorLeavesTheTableAlone)
{
  AddFile("good.csv", "LANGUAGE,English\nK,kept\n");
  // The valid rows K and L come before the bad directive. Neither may reach the table, even though
  // the load asks for the old content to be cleared.
  AddFile("bad.csv", "LANGUAGE,English\nK,new\nL,l\n#bogus\n");
  ASSERT_TRUE(LoadStringtable("global", "good.csv", 0, false));
  EXPECT_FALSE(LoadStringtable("global", "bad.csv", 0, true));
  EXPECT_EQ(_log.lines.back(), "Stringtable bad.csv: preprocessor error");
  EXPECT_EQ(LookupString("K"), "kept");
  EXPECT_EQ(LookupString("L"), "!!! MISSING STRING");
}

TEST_F(StringtableLoad, FilesArePreprocessed)
{
  // The include is found next to the file that names it, in lang, and its macro applies to the
  // lines that follow. Quoted text is left alone, both the macro name and the slashes. An unquoted
  // comment is cut, but the blank before it stays, hence "Demo ".
  AddFile("lang\\setup.csv", "// the installer's texts\n#include \"common.csv\"\nLANGUAGE,English\n"
                             "TITLE,GAME setup\nRAW,\"GAME // quoted\"\nCUT,GAME // cut\n");
  AddFile("lang\\common.csv", "#define GAME Demo\n");
  ASSERT_TRUE(LoadStringtable("global", "lang\\setup.csv", 0, true));
  EXPECT_EQ(LookupString("TITLE"), "Demo setup");
  EXPECT_EQ(LookupString("RAW"), "GAME // quoted");
  EXPECT_EQ(LookupString("CUT"), "Demo ");
}

TEST_F(StringtableLoad, PriorityOrder)
{
  // A is in all four tables and comes from priority 10. B is not in that one, so it comes from
  // mid1, the older of the two tables at priority 5. C is found in mid2 before the table at -1 is
  // asked. The tables are not loaded in order of priority, so the lookup order cannot come from
  // the load order alone.
  AddFile("low.csv", "LANGUAGE,English\nA,low\nB,low\nC,low\n");
  AddFile("high.csv", "LANGUAGE,English\nA,high\n");
  AddFile("mid1.csv", "LANGUAGE,English\nA,mid1\nB,mid1\n");
  AddFile("mid2.csv", "LANGUAGE,English\nA,mid2\nB,mid2\nC,mid2\n");
  ASSERT_TRUE(LoadStringtable("low", "low.csv", -1, true));
  ASSERT_TRUE(LoadStringtable("mid1", "mid1.csv", 5, true));
  ASSERT_TRUE(LoadStringtable("high", "high.csv", 10, true));
  ASSERT_TRUE(LoadStringtable("mid2", "mid2.csv", 5, true)); // same priority: the older table first
  EXPECT_EQ(LookupString("A"), "high");
  EXPECT_EQ(LookupString("B"), "mid1");
  EXPECT_EQ(LookupString("C"), "mid2");
}

TEST_F(StringtableLoad, ReloadingMergesOrClears)
{
  AddFile("one.csv", "LANGUAGE,English\nA,1\nB,1\n");
  AddFile("two.csv", "LANGUAGE,English\nB,2\nC,2\n");
  ASSERT_TRUE(LoadStringtable("global", "one.csv", 0, true));
  ASSERT_TRUE(LoadStringtable("GLOBAL", "two.csv", 0, false)); // table names ignore case
  EXPECT_EQ(LookupString("A"), "1");
  EXPECT_EQ(LookupString("B"), "1"); // merged: the key already there keeps its value
  EXPECT_EQ(LookupString("C"), "2");
  EXPECT_EQ(_log.lines, std::vector<std::string>{"Item B listed twice"});

  // With true as the last argument the old rows are dropped first, so A is gone and B takes the
  // value from the second file.
  ASSERT_TRUE(LoadStringtable("global", "two.csv", 0, true));
  EXPECT_EQ(LookupString("A"), "!!! MISSING STRING");
  EXPECT_EQ(LookupString("B"), "2");
}

TEST_F(StringtableLoad, OtherPriorityForAnExistingTableIsAnAssertion)
{
  AddFile("one.csv", "LANGUAGE,English\nA,1\n");
  ASSERT_TRUE(LoadStringtable("global", "one.csv", 0, true));
  // The table already has priority 0. Asking for 3 is reported through the recorder instead of
  // ending the test, and the load still returns true.
  ASSERT_TRUE(LoadStringtable("global", "one.csv", 3, true));
  ASSERT_EQ(_log.lines.size(), 1u);
  EXPECT_NE(_log.lines[0].find(") : Assertion failed 'table.GetPriority() == priority'"), std::string::npos)
    << _log.lines[0];
  EXPECT_EQ(LookupString("A"), "1");
}

// Claims the table named special without loading anything, and declines all others.
bool LoadElsewhere(const char* table, const char*, float, bool) { return std::string(table) == "special"; }

TEST_F(StringtableLoad, LoadHookIsAskedFirst)
{
  SetStringtableLoadHook(LoadElsewhere);
  // absent.csv does not exist, so true can only come from the hook. For the other table the hook
  // declines and the normal load then fails.
  EXPECT_TRUE(LoadStringtable("special", "absent.csv", 0, true));
  EXPECT_FALSE(LoadStringtable("global", "absent.csv", 0, true));
  // The hook outlives the test that sets it, so it has to be removed; the last check shows that
  // the normal load is used again.
  SetStringtableLoadHook(nullptr);
  EXPECT_FALSE(LoadStringtable("special", "absent.csv", 0, true));
}

// Does not use the fixture, so no in-memory files are set up and the table is read from disk. It
// therefore has to clear the tables itself, before and after.
TEST(StringtableDisk, LoadsARealFile)
{
  ClearStringtables();
  SetStringtableLanguage("German");
  // The installer names its table relative to the current directory (".\\setup.csv").
  const auto previous = std::filesystem::current_path();
  const auto dir = std::filesystem::temp_directory_path() / "stringtable_disk_test";
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded. It starts with a UTF-8 byte order mark, which must not keep the LANGUAGE row from
  // being recognised.
  std::ofstream("setup.csv", std::ios::binary) << "\xEF\xBB\xBFLANGUAGE,English,German\r\nK,yes,ja\r\n";
  DiagnosticRecorder log;
  // The checks use EXPECT, so a failure still reaches the lines that restore the current directory
  // and delete the folder.
  EXPECT_TRUE(LoadStringtable("global", "setup.csv", 0, true));
  EXPECT_EQ(LookupString("K"), "ja");
  // Leave the folder before deleting it: Windows does not remove a directory that is still the
  // current one.
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
  ClearStringtables();
}
} // namespace
