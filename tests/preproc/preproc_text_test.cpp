// Text that preprocesses without error: comments, continued lines, macros, conditionals.
#include "PreprocRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace
{
// One row of the table. The test runs input through RunText and compares the whole output with
// expected, byte for byte, so a blank or line feed too many fails the row. The text pointers carry
// no length: a zero byte would end a row early, which is why the UTF-16 input has a test of its
// own.
struct TextCase
{
  // Becomes part of the test's name through CaseName. Two names that differ only in punctuation or
  // blanks would turn into the same test name, which GoogleTest refuses.
  const char* name;
  const char* input;
  // Holds as many line feeds as input, including those used up by directives, comments, continued
  // lines and skipped groups. A new row must keep that balance.
  const char* expected;
};

// Line feeds inside a block comment come out where they stand, but those of a continued line or a
// call spread over lines wait for the end of the joined line: "a\", "b", "c" gives "ab", an empty
// line, "c". Arguments split at commas outside parentheses and quotes; a comma inside either does
// not split and is dropped, so F(a, g(b, c)) yields a and g(b c). A skipped group does not count
// nested conditionals: the first #endif ends it, which is why Y is printed after the inner #ifndef
// and #endif.
const TextCase kTextCases[] = {
  // Comments; the line feeds stay so later lines keep their numbers.
  {"line comment in unquoted cell", "KEY,abc // note\nX,1\n", "KEY,abc \nX,1\n"},
  {"line comment inside quotes survives", "KEY,\"http://host/x\"\n", "KEY,\"http://host/x\"\n"},
  {"block comment over three lines", "A/* one\ntwo\nthree */B\nC\n", "A\n\nB\nC\n"},
  {"block comment inside quotes survives", "K,\"a /* b */\"\n", "K,\"a /* b */\"\n"},
  {"unclosed block comment runs to the end", "A /* x\ny", "A \n"},
  {"slash and star alone are text", "a/b*c\n", "a/b*c\n"},
  // Lines and blanks.
  {"continued line keeps the line count", "a\\\nb\nc\n", "ab\n\nc\n"},
  {"continued line with CR LF", "a\\\r\nb\r\nc\r\n", "ab\n\nc\n"},
  {"carriage returns dropped", "a\rb\r\n", "ab\n"},
  {"backslash not before a line feed", "a\\b\\\n", "a\\b\n"},
  {"leading blanks dropped, inner and trailing kept", "   K, x \n\t\tY\n", "K, x \nY\n"},
  {"hash inside a line is text", "a # b ## c\n", "a # b ## c\n"},
  {"digits and other bytes copied", "1,2.5,\xC3\xA9\n", "1,2.5,\xC3\xA9\n"},
  // Macros without parameters.
  {"macro in an unquoted cell only",
   "#define GAME Demo\nGAME,GAME_X,\"GAME\",xGAME\n", "\nDemo,GAME_X,\"GAME\",xGAME\n"},
  {"macro names are case-sensitive", "#define Game Demo\nGAME,Game\n", "\nGAME,Demo\n"},
  {"no expansion inside its own expansion", "#define A B\n#define B A\nA,B\n", "\n\nA,B\n"},
  {"macro body with inner blanks", "#define T  a  b  \n[T]\n", "\n[a  b]\n"},
  {"comments removed from the body", "#define T a /* c */ b // d\n[T]\n", "\n[a  b]\n"},
  {"comment marks inside a quoted body stay", "#define U \"http://x\"\nU\n", "\n\"http://x\"\n"},
  {"body continued over two lines", "#define T a \\\n b\n[T]\n", "\n\n[a  b]\n"},
  {"empty body", "#define E\n[E]\n", "\n[]\n"},
  {"later definition replaces", "#define X 1\n#define X 2\nX\n", "\n\n2\n"},
  {"undef removes", "#define X 1\n#undef X\nX\n", "\n\nX\n"},
  {"undef of an unknown name is fine", "#undef NOPE\nok\n", "\nok\n"},
  {"macros expand inside bodies", "#define IN 5\n#define OUT <IN>\nOUT\n", "\n\n<5>\n"},
  {"directive words are never macro names", "include,define,else\n", "include,define,else\n"},
  // Macros with parameters.
  {"arguments replace parameters", "#define F(x,y) [x|y]\nF(a,b)\n", "\n[a|b]\n"},
  {"comma in nested parentheses is left out", "#define F(x,y) [x|y]\nF(a, g(b, c))\n", "\n[a|g(b c)]\n"},
  {"comma in quotes is left out", "#define F(x) [x]\nF(\"a,b\")\n", "\n[\"ab\"]\n"},
  {"parenthesis in quotes does not close", "#define F(x) [x]\nF(\")\")\n", "\n[\")\"]\n"},
  {"identifiers in arguments are expanded", "#define G 5\n#define F(x) <x>\nF(G)\n", "\n\n<5>\n"},
  {"parameters pass into inner calls", "#define IN(a) (a)\n#define OUT(b) IN(b)\nOUT(z)\n", "\n\n(z)\n"},
  {"parameters do not leak into other macros", "#define P x\n#define F(x) P-x\nF(1)\n", "\n\nx-1\n"},
  {"parameter used twice", "#define D(x) x x\nD(ab)\n", "\nab ab\n"},
  {"empty parameter list", "#define F() ok\nF()\n", "\nok\n"},
  {"one empty argument", "#define F(x) [x]\nF()\n", "\n[]\n"},
  {"parameters inside quotes in the body stay", "#define S(x) \"x\" x\nS(1)\n", "\n\"x\" 1\n"},
  {"hash quotes the expansion", "#define S(x) #x\nS(abc)\n", "\n\"abc\"\n"},
  {"hash quotes a macro's expansion", "#define V 42\n#define S(x) #V\nS(1)\n", "\n\n\"42\"\n"},
  {"hash before a non-identifier stays", "#define H(x) # x\nH(1)\n", "\n# 1\n"},
  {"double hash disappears", "#define P(x) KEY_##x\nP(1)\n", "\nKEY_1\n"},
  {"blanks around double hash stay", "#define P(x) a ## x\nP(1)\n", "\na  1\n"},
  {"call spanning lines keeps the line count", "#define F(x,y) [x|y]\nF(a,\nb)\nc\n", "\n[a|b]\n\nc\n"},
  {"comment inside the arguments", "#define F(x) [x]\nF(a /* , */)\n", "\n[a ]\n"},
  {"argument with leading blanks", "#define F(x,y) [x|y]\nF(  a ,  b)\n", "\n[a |b]\n"},
  {"nested call of the same macro", "#define F(x) [x]\nF(F(1))\n", "\n[[1]]\n"},
  // Special names.
  {"__LINE__ counts from 0", "__LINE__\n\n__LINE__\n", "0\n\n2\n"},
  {"__LINE__ counts continued lines", "a,\\\n__LINE__\n", "a,1\n\n"},
  {"continued lines join tokens", "#define AB x\nA\\\nB\n", "\nx\n\n"},
  {"__FILE__ is the top-level name in quotes", "__FILE__\n", "\"main.csv\"\n"},
  {"__LINE__ inside a macro", "#define L __LINE__\n\nL\n", "\n\n2\n"},
  // Strings.
  {"no directive inside a string", "K,\"a\n#bogus\"\n", "K,\"a\n#bogus\"\n"},
  {"macros expand again after the string", "#define M m\n\"M\"M\n", "\n\"M\"m\n"},
  // Conditionals.
  {"ifdef of a defined name", "#define A\n#ifdef A\nyes\n#else\nno\n#endif\n", "\n\nyes\n\n\n\n"},
  {"ifdef of an unknown name", "#ifdef A\nyes\n#else\nno\n#endif\n", "\n\n\nno\n\n"},
  {"ifndef", "#ifndef A\nyes\n#endif\n", "\nyes\n\n"},
  {"nesting inside a processed group",
   "#define A\n#ifdef A\n#ifdef B\nb\n#else\nnb\n#endif\na\n#endif\n", "\n\n\n\n\nnb\n\na\n\n"},
  {"directives in a skipped group are ignored",
   "#ifdef X\n#include \"missing.csv\"\n#define Y 1\n#undef Z\n#ifndef Q\n#endif\nY\n", "\n\n\n\n\n\nY\n"},
  {"comment hides an endif in a skipped group", "#ifdef X\n/*\n#endif\n*/\n#endif\nok\n", "\n\n\n\n\nok\n"},
  {"blanks before the hash of a directive", "  #define X 1\n\t#ifdef X\nX\n  #endif\n", "\n\n1\n\n"},
  {"text after a directive name is ignored", "#define X\n#ifdef X junk\nok\n#endif junk\n", "\n\nok\n\n"},
};

class PreprocText : public testing::TestWithParam<TextCase>
{
};

// A row passes only if the run succeeds, reports error 0, gives the exact text and logs nothing,
// so a stray warning fails it even when the text is right.
TEST_P(PreprocText, ProducesExpectedText)
{
  const TextCase& c = GetParam();
  PreprocResult result = RunText(c.input);
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.text, c.expected);
  // The streamed message is evaluated only when the check fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(result.log.empty()) << result.log.front();
}

// GoogleTest accepts only ASCII letters, digits and underscores in these names, so each other
// character becomes an underscore: "a/b" would turn into "a_b".
std::string CaseName(const testing::TestParamInfo<TextCase>& info)
{
  std::string name;
  // The cast is needed because isalnum is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// The prefix puts the rows in the suite Cases/PreprocText. The plain tests below use the suite
// PreprocText, so the two fixture classes do not meet in one suite.
INSTANTIATE_TEST_SUITE_P(Cases, PreprocText, testing::ValuesIn(kTextCases), CaseName);

// Mixes in one input the constructs that use up line feeds: a directive, a block comment, a
// continued line, a call over two lines and a conditional with both groups. All 11 line feeds must
// come out, even though the call itself fails.
TEST(PreprocText, OutputKeepsTheLineCount)
{
  const char* input = "#define F(x) x\n/* a\nb */ K,\\\nF(1,\n2)\n#ifdef NO\nx\n#else\ny\n#endif\nlast\n";
  PreprocResult result = RunText(input);
  ASSERT_EQ(result.error, 9); // the call with two arguments is dropped; the run goes on
  EXPECT_TRUE(result.ok);
  auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
  EXPECT_EQ(lines(result.text), lines(input));
  // Searching back from size - 2 steps over the final line feed and finds the one before the last
  // line; adding 1 gives the start of that line. The content after the failed call must still
  // arrive there.
  EXPECT_EQ(result.text.substr(result.text.rfind('\n', result.text.size() - 2) + 1), "last\n");
}

// Of 128 letters the first 127 form one identifier, which matches the macro and becomes X; the
// last letter starts a new identifier and is copied, giving "Xa". Exactly 127 letters still form
// one name.
TEST(PreprocText, IdentifiersLongerThan127AreSplit)
{
  const std::string name127(127, 'a');
  PreprocResult result = RunText("#define " + name127 + " X\n" + name127 + "a\n" + name127 + "\n");
  EXPECT_EQ(result.text, "\nXa\nX\n");
}

// An option with an empty body still counts as defined for #ifdef. The predefined macros add no
// lines of their own: the two empty lines in the result come from #ifdef and #endif.
TEST(PreprocText, PredefinedMacros)
{
  PreprocOptions options;
  options.defines.push_back({"DEMO", ""});
  options.defines.push_back({"TITLE", "Quiet Hills"});
  PreprocResult result = RunText("#ifdef DEMO\nTITLE\n#endif\n", options);
  EXPECT_EQ(result.text, "\nQuiet Hills\n\n");
}

// The UTF-16 literal is split after the mark because "a" is a hex digit and would be read as part
// of \xFE. Its length is given as 10, two bytes for the mark and two for each of four characters,
// since the zero bytes would otherwise end the string.
TEST(PreprocText, ByteOrderMarks)
{
  // UTF-16 LE "a,b\n" and UTF-8 with its mark: both arrive as plain UTF-8.
  const std::string utf16("\xFF\xFE" "a\0,\0b\0\n\0", 10);
  EXPECT_EQ(RunText(utf16).text, "a,b\n");
  EXPECT_EQ(RunText("\xEF\xBB\xBFK,\xC3\xA9\n").text, "K,\xC3\xA9\n");
}
} // namespace
