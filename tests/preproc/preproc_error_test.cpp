// Error codes, what the run does after them, and the diagnostic texts.
#include "PreprocRunner.h"

#include <gtest/gtest.h>

#include <cctype>

namespace
{
// Feeds small malformed inputs to the preprocessor and checks the error code, the log and the text
// produced so far. One table holds errors that end the run, the other holds bad macro calls that
// are dropped while the run still succeeds; each table drives its own parameterised suite. The
// remaining tests push output size, nesting depth and include name length to their limits.
struct FatalCase
{
  const char* name;
  const char* input;
  int code;
  int line; // line of main.csv named in the failure report
};

const FatalCase kFatalCases[] = {
  {"unknown directive word", "K,1\n#pragma once\n", 7, 2},
  {"blank between hash and word", "# define X 1\n", 7, 1},
  {"lone hash", "#\n", 7, 1},
  {"identifier that is no directive", "#defined X\n", 7, 1},
  {"unknown directive in a skipped group", "#ifdef X\n#warning\n#endif\n", 7, 2},
  {"include without a name", "#include common.csv\n", 2, 1},
  {"include name not closed", "#include \"common.csv\n", 2, 1},
  {"parameter list not closed", "#define F(a b) x\n", 4, 1},
  {"parameter list cut by the line end", "#define F(a,\n", 4, 1},
  {"parameter that is not a name", "#define F(1) x\n", 4, 1},
  {"else without ifdef", "x\n#else\n", 6, 2},
  {"endif without ifdef", "#endif\n", 6, 1},
  {"second else", "#ifdef X\n#else\n#else\n#endif\n", 6, 3},
  {"else group ended by else", "#define X\n#ifdef X\n#else\n#else\n#endif\n", 6, 4},
  {"skipped ifdef does not nest", "#ifdef A\n#ifdef B\n#endif\n#endif\n", 6, 4},
  {"ifdef without a name", "#ifdef\n#endif\n", 11, 1},
  {"ifndef with a number", "#ifndef 5\n#endif\n", 11, 1},
  {"undef without a name", "#undef  \n", 11, 1},
  {"define without a name", "#define\n", 11, 1},
  {"define of a directive word", "#define include x\n", 11, 1},
  {"ifdef not closed", "#ifdef X\na\nb\n", 12, 4},
  {"processed group not closed", "#ifndef X\na\n", 12, 3},
};

class PreprocFatal : public testing::TestWithParam<FatalCase>
{
};

TEST_P(PreprocFatal, FailsWithCodeAndReport)
{
  const FatalCase& c = GetParam();
  PreprocResult result = RunText(c.input);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, c.code);
  ASSERT_FALSE(result.log.empty());
  // The summary is the last entry; more specific messages may come before it.
  EXPECT_EQ(result.log.back(), "Preprocessor failed on file main.csv - error " + std::to_string(c.code) +
                                   " (source main.csv, line " + std::to_string(c.line) + ").");
}

// Test names may not contain blanks or punctuation, so "lone hash" becomes "lone_hash". Two case
// names that differ only in such characters would collide.
std::string CaseName(const testing::TestParamInfo<FatalCase>& info)
{
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreprocFatal, testing::ValuesIn(kFatalCases), CaseName);

TEST(PreprocFatal, OutputStopsAtTheFailure)
{
  PreprocResult result = RunText("a\n#bogus\nb\n");
  EXPECT_EQ(result.text, "a\n");
}

// Malformed macro calls drop the call and let the run go on.
struct DroppedCase
{
  const char* name;
  const char* input;
  int code;
  const char* expected;
};

// Each #define line leaves its line feed in the output, hence the leading "\n". A call with a
// wrong argument count vanishes up to its closing parenthesis, while a name without a parenthesis
// directly behind it loses only the name: "F (a)" gives " (a)". In the last case G(1) yields
// nothing and F still expands around the empty argument to "[]".
const DroppedCase kDroppedCases[] = {
  {"end of input inside the arguments", "#define F(x) [x]\nF(a, (b\n", 8, "\n\n"},
  {"more arguments than parameters", "#define F(x) [x]\nF(a,b) after\n", 9, "\n after\n"},
  {"arguments to a macro without parameters", "#define F() [x]\nF(a)\n", 9, "\n\n"},
  {"fewer arguments than parameters", "#define F(x,y) [x|y]\nF(a)\n", 10, "\n\n"},
  {"used without parentheses", "#define F(x) [x]\nK,F,v\n", 10, "\nK,,v\n"},
  {"blank before the parenthesis", "#define F(x) [x]\nF (a)\n", 10, "\n (a)\n"},
  {"used at the end of the input", "#define F(x) [x]\nF", 10, "\n"},
  {"inner call dropped, outer kept", "#define G(a,b) g\n#define F(x) [x]\nF(G(1))\n", 10, "\n\n[]\n"},
};

class PreprocDropped : public testing::TestWithParam<DroppedCase>
{
};

TEST_P(PreprocDropped, RunGoesOn)
{
  const DroppedCase& c = GetParam();
  PreprocResult result = RunText(c.input);
  EXPECT_TRUE(result.ok);
  // The code is set although the run succeeds, so `ok` and `error` have to be read separately.
  EXPECT_EQ(result.error, c.code);
  EXPECT_EQ(result.text, c.expected);
  ASSERT_EQ(result.log.size(), 1u);
  EXPECT_NE(result.log[0].find("error " + std::to_string(c.code) + " (source main.csv"), std::string::npos)
    << result.log[0];
}

std::string DroppedName(const testing::TestParamInfo<DroppedCase>& info)
{
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, PreprocDropped, testing::ValuesIn(kDroppedCases), DroppedName);

TEST(PreprocLimits, RunawayExpansionStopsWithError13)
{
  // Every level doubles the text: 2^40 bytes if nothing stopped it.
  std::string input = "#define M0 xx\n";
  for (int i = 1; i <= 40; ++i)
  {
    input += "#define M" + std::to_string(i) + " M" + std::to_string(i - 1) + " M" + std::to_string(i - 1) + "\n";
  }
  input += "M40\n";
  PreprocOptions options;
  // M0 has 2 bytes and each level doubles that plus a blank, so level i has 3 * 2^i - 1 bytes: M15
  // with 98303 bytes is already over this limit of 65536.
  options.limits.maxOutput = 1 << 16;
  PreprocResult result = RunText(input, options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, 13);
  EXPECT_LE(result.text.size(), size_t(1) << 16);
}

TEST(PreprocLimits, DeepNestingIsCutNotCrashed)
{
  // A chain of macros deeper than the expansion limit: the names past it are copied unchanged.
  std::string input;
  for (int i = 0; i < 300; ++i) input += "#define C" + std::to_string(i) + " C" + std::to_string(i + 1) + "\n";
  input += "C0\n";
  PreprocResult result = RunText(input);
  EXPECT_TRUE(result.ok);
  // The 300 #define lines leave 300 line feeds, which substr skips. C0 is replaced 100 times and
  // C100 stays as it is, without an error.
  EXPECT_EQ(result.text.substr(300), "C100\n");

  std::string parens = "#define F(x) x\n";
  for (int i = 0; i < 5000; ++i) parens += "F(";
  parens += "y" + std::string(5000, ')') + "\n";
  PreprocResult nested = RunText(parens);
  EXPECT_TRUE(nested.ok);
  EXPECT_EQ(nested.error, 0);
}

TEST(PreprocFatal, IncludeNameLongerThan127)
{
  const std::string name127(127, 'n');
  PreprocResult fits = RunPreproc({{"main.csv", "#include \"" + name127 + "\"\n"}, {name127, "ok"}}, "main.csv");
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.text, "ok\n");
  // One character more makes 128. Error 2 rather than 1 shows that the name itself is refused, not
  // that the file was missing.
  PreprocResult tooLong = RunText("#include <" + name127 + "n>\n");
  EXPECT_EQ(tooLong.error, 2);
}
} // namespace
