// The CSV field reader: blanks, quotes, doubled quotes, the field cut and line ends.
#include "CsvFieldReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Reads `count` fields from the start of text.
std::vector<std::string> Fields(const std::string& text, size_t count)
{
  // The reader is given a pointer and a length, so the text has to stay alive and unchanged while
  // fields are read.
  CsvFieldReader reader(text.data(), text.size());
  std::vector<std::string> fields;
  // Reads exactly `count` fields even when the text has fewer; reads past the end give empty
  // strings.
  for (size_t i = 0; i < count; ++i) fields.push_back(reader.ReadField());
  return fields;
}

// The length of `expected` also decides how many fields are read, so a trailing "" checks what a
// further read returns.
struct FieldCase
{
  const char* name;
  std::string text;
  std::vector<std::string> expected;
};

TEST(CsvFieldReader, ReadsFields)
{
  // ReadField steps over a comma but not over a line end, so after "a\nb" gives "a", further reads
  // return "" and never reach b. In the case of four quotes, the outer two enclose the field and
  // the inner pair stands for one quote character.
  const FieldCase cases[] = {
    {"plain", "a,b,c", {"a", "b", "c", ""}},
    {"leading blanks skipped, trailing kept", " \t a , b ", {"a ", "b "}},
    {"empty fields", ",x,,y", {"", "x", "", "y"}},
    {"comma inside quotes", "\"x,y\",z", {"x,y", "z"}},
    {"doubled quotes", "\"say \"\"hi\"\" now\",n", {"say \"hi\" now", "n"}},
    {"only a doubled quote", "\"\"\"\"", {"\""}},
    {"empty quoted field", "\"\",x", {"", "x"}},
    {"text after the closing quote dropped", "\"q\" junk,next", {"q", "next"}},
    {"quoted field spans lines", "\"one\r\ntwo\",x", {"one\r\ntwo", "x"}},
    {"unclosed quote runs to the end", "\"abc,d", {"abc,d", ""}},
    {"quote inside an unquoted field is text", "a\"b,c", {"a\"b", "c"}},
    {"line end ends the field and stays", "a\nb", {"a", "", ""}},
    {"blanks before a line end", "a,   \r\nb", {"a", "", ""}},
    {"quoted field then line end", "\"a\"\nb", {"a", ""}},
    {"empty text", "", {"", ""}},
    {"bytes above 127 are text", "\xC4\x8D\xC3\xA1,x", {"\xC4\x8D\xC3\xA1", "x"}},
  };
  for (const FieldCase& c : cases)
  {
    EXPECT_EQ(Fields(c.text, c.expected.size()), c.expected) << c.name;
  }
}

TEST(CsvFieldReader, CutsFieldsAt4095)
{
  // 905 characters are over the limit. They must be dropped rather than returned as another field,
  // so the next read starts after the comma.
  const std::string longText(5000, 'v');
  for (const std::string& field : {longText, "\"" + longText + "\""})
  {
    std::vector<std::string> fields = Fields(field + ",next", 2);
    EXPECT_EQ(fields[0], std::string(4095, 'v'));
    EXPECT_EQ(fields[1], "next");
  }
  // A field of exactly 4095 characters is kept whole.
  EXPECT_EQ(Fields(std::string(4095, 'w'), 1)[0].size(), 4095u);
}

TEST(CsvFieldReader, SkipsLinesEndingInCrLfOrCrLf)
{
  struct Case
  {
    std::string text;
    std::vector<std::string> firstFields; // the first field of each line
  };
  // CR LF counts as one line end, but LF CR as two, which leaves an empty line between a and b. In
  // the last case ReadField has already consumed the quoted line break, so SkipLine stops only at
  // the real end of the line.
  const Case cases[] = {
    {"a,1\nb,2\nc", {"a", "b", "c"}},
    {"a,1\rb,2\rc", {"a", "b", "c"}},
    {"a,1\r\nb,2\r\nc", {"a", "b", "c"}},
    {"a\n\rb", {"a", "", "b"}}, // LF then CR are two line ends
    {"a\n\nb", {"a", "", "b"}},
    {"\"x\ny\",1\nb", {"x\ny", "b"}},
  };
  for (const Case& c : cases)
  {
    CsvFieldReader reader(c.text.data(), c.text.size());
    std::vector<std::string> firsts;
    // SkipLine moves past the line end each time, so the loop ends, and a last line without a line
    // end is still read once.
    while (!reader.AtEnd())
    {
      firsts.push_back(reader.ReadField());
      reader.SkipLine();
    }
    EXPECT_EQ(firsts, c.firstFields) << c.text;
  }
}
} // namespace
