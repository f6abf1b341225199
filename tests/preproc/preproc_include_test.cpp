// Include directives: name resolution, the file stack, line markers, missing files.
#include "PreprocIncludePath.h"
#include "PreprocRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Checks how include names become file names and how the preprocessor moves between files. The
// first test calls the path functions directly; the others run small in-memory file sets and
// compare output, error code and log. Together they fix that names are relative to the including
// file, that macros are shared between files while conditional groups are not, and that missing,
// network and too deeply nested includes fail the run.
TEST(PreprocInclude, ResolvesNames)
{
  struct Case
  {
    const char* name;
    const char* includer;
    const char* expected;
  };
  // A plain name is appended to the includer's folder, and one leading slash of either kind means
  // the root and is removed. Two leading slashes in any mix give an empty result.
  const Case cases[] = {
    {"common.csv", "lang\\setup.csv", "lang\\common.csv"},
    {"\\common.csv", "lang\\setup.csv", "common.csv"},
    {"/common.csv", "lang\\setup.csv", "common.csv"},
    {"\\\\server\\share\\x.csv", "lang\\setup.csv", ""}, // network paths are refused
    {"//server/share/x.csv", "lang\\setup.csv", ""},
    {"\\/server\\x.csv", "lang\\setup.csv", ""},
    {"\\\\?\\UNC\\server\\x.csv", "lang\\setup.csv", ""},
    {"sub\\x.csv", "a\\b/c.csv", "a\\sub\\x.csv"}, // the last backslash wins over a later slash
    {"x.csv", "a/b/c.csv", "a/b/x.csv"},
    {"x.csv", "setup.csv", "x.csv"},
    {"x.csv", "", "x.csv"},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(ResolveIncludeName(c.name, FolderOfPath(c.includer)), c.expected) << c.name << " in " << c.includer;
  }
}

TEST(PreprocInclude, RelativeAndRootedIncludes)
{
  const FileSet files = {
    {"lang\\setup.csv", "#include \"common.csv\"\n#include \"\\common.csv\"\n#include <common.csv>\n"},
    {"lang\\common.csv", "in lang"},
    {"common.csv", "at root"},
  };
  PreprocResult result = RunPreproc(files, "lang\\setup.csv");
  EXPECT_TRUE(result.ok);
  // The third line shows that <common.csv> is looked up beside the includer just like the quoted
  // form.
  EXPECT_EQ(result.text, "in lang\nat root\nin lang\n");
}

// A table that includes a file from a network share: the share's file is never read, even where
// it can be opened, and the run fails.
TEST(PreprocInclude, NetworkIncludeIsRefused)
{
  for (const char* name : {"\\\\server\\share\\texts.csv", "//server/share/texts.csv"})
  {
    const FileSet files = {
      {"setup.csv", std::string("a\n#include \"") + name + "\"\nb\n"},
      {name, "SETUP_STR_LINK,$Startup\\evil.lnk"},
    };
    PreprocResult result = RunPreproc(files, "setup.csv");
    EXPECT_FALSE(result.ok) << name;
    EXPECT_EQ(result.text.find("evil"), std::string::npos) << name;
    ASSERT_FALSE(result.log.empty()) << name;
    EXPECT_EQ(result.log[0], std::string("Include file ") + name + " is a network path: refused.");
  }
}

TEST(PreprocInclude, IncludedFileSharesMacrosAndRestoresFileAndLine)
{
  const FileSet files = {
    {"main.csv", "\n#include \"defs\\macros.csv\"\nGAME,__FILE__,__LINE__\n"},
    {"defs\\macros.csv", "#define GAME Demo\n__FILE__,__LINE__\n#include \"more.csv\"\n"},
    {"defs\\more.csv", "__FILE__"},
  };
  PreprocResult result = RunPreproc(files, "main.csv");
  EXPECT_TRUE(result.ok);
  // __LINE__ counts from 0 here: the second line of macros.csv gives 1 and the third of main.csv
  // gives 2. __FILE__ is the name as written in the directive, so the nested file is "more.csv"
  // without its folder. The empty line before "Demo" is the line feed that ends main.csv's own
  // #include line.
  EXPECT_EQ(result.text, "\n\n\"defs\\macros.csv\",1\n\"more.csv\"\n\nDemo,\"main.csv\",2\n");
}

TEST(PreprocInclude, LineMarkers)
{
  const FileSet files = {{"main.csv", "a\n#include \"inc.csv\"\nb\n"}, {"inc.csv", "x\n"}};
  PreprocOptions options;
  options.lineMarkers = true;
  PreprocResult result = RunPreproc(files, "main.csv", options);
  EXPECT_EQ(result.text, "#line 1 \"main.csv\"\na\n#line 1 \"inc.csv\"\nx\n#line 2 \"main.csv\"\n\nb\n");
}

TEST(PreprocInclude, MissingIncludeFailsTheRun)
{
  const FileSet files = {{"lang\\setup.csv", "a\n\n#include \"missing.csv\"\nb\n"}};
  PreprocResult result = RunPreproc(files, "lang\\setup.csv");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, 1);
  // The first entry has the resolved name, the second the name as written in the directive.
  const std::vector<std::string> expected = {
    "Include file lang\\missing.csv not found.",
    "Cannot include file missing.csv",
    "Preprocessor failed on file lang\\setup.csv - error 1 (source lang\\setup.csv, line 3).",
  };
  EXPECT_EQ(result.log, expected);
}

TEST(PreprocInclude, MissingTopLevelFile)
{
  PreprocResult result = RunPreproc({}, "nope.csv");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, 1);
  ASSERT_FALSE(result.log.empty());
  // No source and line are given, as no file was open when the run failed.
  EXPECT_EQ(result.log.back(), "Preprocessor failed on file nope.csv - error 1.");
}

TEST(PreprocInclude, EmptyNameIsAnAssertion)
{
  PreprocResult result = RunText("#include \"\"\n");
  EXPECT_EQ(result.error, 1);
  ASSERT_FALSE(result.log.empty());
  EXPECT_NE(result.log[0].find(" : Assertion failed 'filename.GetLength() > 0'"), std::string::npos) << result.log[0];
}

TEST(PreprocInclude, ErrorInIncludedFileNamesThatFile)
{
  const FileSet files = {{"main.csv", "#include \"inc.csv\"\n"}, {"inc.csv", "ok\n#oops\n"}};
  PreprocResult result = RunPreproc(files, "main.csv");
  EXPECT_EQ(result.error, 7);
  EXPECT_EQ(result.log.back(), "Preprocessor failed on file main.csv - error 7 (source inc.csv, line 2).");
}

TEST(PreprocInclude, ConditionalsDoNotCrossFiles)
{
  // Over both files the directives balance, but each file is checked alone: inc.csv ends with an
  // open group (12), and in the second set its #endif has no #ifndef of its own (6).
  const FileSet opened = {{"main.csv", "#include \"inc.csv\"\n#endif\n"}, {"inc.csv", "#ifndef X\n"}};
  EXPECT_EQ(RunPreproc(opened, "main.csv").error, 12);
  const FileSet closed = {{"main.csv", "#ifndef X\n#include \"inc.csv\"\n#endif\n"}, {"inc.csv", "#endif\n"}};
  EXPECT_EQ(RunPreproc(closed, "main.csv").error, 6);
}

TEST(PreprocInclude, SelfIncludeStopsAtTheDepthLimit)
{
  PreprocResult result = RunPreproc({{"loop.csv", "x\n#include \"loop.csv\"\n"}}, "loop.csv");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, 1);
  // A missing file also gives error 1, so only this log entry proves that the depth limit was hit.
  EXPECT_NE(std::find(result.log.begin(), result.log.end(), "Include file loop.csv nested too deeply."),
            result.log.end());
}
} // namespace
