// Parsing preprocessed text into a table: header row, language column, skipped rows, duplicates.
#include "DiagnosticRecorder.h"
#include "StringTable.h"
#include "StringtableParser.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Owns copies of what one parse produced, so a test can look at them after the table and the
// recorder are gone.
struct Parsed
{
  std::map<std::string, std::string> entries; // of the keys asked for
  // Counts all stored entries, also those nobody asked for, so an unexpected row shows up here.
  size_t size = 0;
  std::vector<std::string> log;
};

// Runs one parse on a new table, so no case sees the keys or messages of another.
Parsed Parse(const std::string& text, const std::string& language, std::initializer_list<const char*> keys)
{
  DiagnosticRecorder diagnostics;
  StringTable table("global", 0);
  ParseStringtableText(table, text.data(), text.size(), language);
  Parsed parsed;
  for (const char* key : keys)
  {
    // A key that is not found gets no map entry, which keeps it distinct from a key stored with an
    // empty value.
    if (const std::string* value = table.Find(key)) parsed.entries[key] = *value;
  }
  parsed.size = table.Size();
  parsed.log = diagnostics.lines;
  return parsed;
}

using Entries = std::map<std::string, std::string>;

TEST(StringtableParse, PicksTheLanguageColumn)
{
  const std::string text = "LANGUAGE,English,Czech,German\nHELLO,Hello,Ahoj,Hallo\n";
  EXPECT_EQ(Parse(text, "Czech", {"HELLO"}).entries, (Entries{{"HELLO", "Ahoj"}}));
  // The language name matches its header cell whatever the case; the last check below does the
  // same for the word LANGUAGE.
  EXPECT_EQ(Parse(text, "english", {"HELLO"}).entries, (Entries{{"HELLO", "Hello"}}));
  EXPECT_EQ(Parse(text, "German", {"HELLO"}).entries, (Entries{{"HELLO", "Hallo"}}));
  EXPECT_EQ(Parse("language,English,Czech\nK,e,c\n", "Czech", {"K"}).entries, (Entries{{"K", "c"}}));
}

TEST(StringtableParse, UnknownLanguageUsesTheFirstColumn)
{
  struct Case
  {
    const char* header;
    const char* language;
  };
  // The search stops at the first empty header cell.
  const Case cases[] = {{"LANGUAGE,English,,German", "German"}, {"LANGUAGE,English,Czech", "Polish"}};
  for (const Case& c : cases)
  {
    // In the first case German is the third value column, so a search that went past the empty
    // cell would give "third".
    Parsed parsed = Parse(std::string(c.header) + "\nK,first,second,third\n", c.language, {"K"});
    EXPECT_EQ(parsed.entries, (Entries{{"K", "first"}})) << c.header;
    EXPECT_EQ(parsed.log, std::vector<std::string>{"Unsupported language " + std::string(c.language) + " in stringtable"});
  }
}

TEST(StringtableParse, RowsAboveTheHeaderAreIgnored)
{
  Parsed parsed = Parse("Title of the table,x\nEARLY,e\nLANGUAGE,English\nLATE,l\n", "English", {"EARLY", "LATE", "Title of the table"});
  EXPECT_EQ(parsed.entries, (Entries{{"LATE", "l"}}));
  EXPECT_EQ(Parse("K,v\nL,w\n", "English", {"K"}).size, 0u); // no header: nothing
}

TEST(StringtableParse, SkipsCommentsAndEmptyKeys)
{
  // Five rows must vanish here: COMMENT in either case, an empty key, a key of spaces and an empty
  // line. The size check would catch any of them stored under a key not asked for.
  Parsed parsed = Parse("LANGUAGE,English\nCOMMENT,anything\ncomment,x\n,orphan\n   ,blank key\n\nK,v\n", "English", {"K"});
  EXPECT_EQ(parsed.size, 1u);
  EXPECT_EQ(parsed.entries, (Entries{{"K", "v"}}));
  EXPECT_TRUE(parsed.log.empty());
}

TEST(StringtableParse, ValuesAsRead)
{
  const std::string longValue(5000, 'x');
  const std::string text = "LANGUAGE,English,Czech\r\n"
                           "SHORT,only english\r\n"           // value cell missing for Czech
                           "EMPTY,,\r\n"                      // empty values are stored too
                           "QUOTED,\"e\",\"a \"\"b\"\" \"\"c\"\"\"\r\n"
                           "SPACES,  e ,  c  \r\n"
                           "LONG,e," + longValue + "\r\n"
                           "ESC,e,\"line\\nnext \\\"q\\\"\"\r";
  // QUOTED turns each doubled quote into one. SPACES loses the blanks before the value but keeps
  // those after it. LONG is cut from 5000 characters to 4095. In ESC the quote after the second
  // backslash ends the cell, so the value stops at that backslash and q is dropped.
  Parsed parsed = Parse(text, "Czech", {"SHORT", "EMPTY", "QUOTED", "SPACES", "LONG", "ESC"});
  const Entries expected = {
    {"SHORT", ""},
    {"EMPTY", ""},
    {"QUOTED", "a \"b\" \"c\""},
    {"SPACES", "c  "},
    {"LONG", std::string(4095, 'x')},
    {"ESC", "line\\nnext \\"}, // escapes are the reader's business; a backslash is no quote escape here
  };
  EXPECT_EQ(parsed.entries, expected);
}

TEST(StringtableParse, DuplicateKeysKeepTheFirstValue)
{
  // Keys are compared without case, so all three rows are one item and "key" finds the value of
  // "Key". Each message spells the key as its rejected row does.
  Parsed parsed = Parse("LANGUAGE,English\nKey,first\nKEY,second\nkey,third\n", "English", {"key"});
  EXPECT_EQ(parsed.entries, (Entries{{"key", "first"}}));
  EXPECT_EQ(parsed.log, (std::vector<std::string>{"Item KEY listed twice", "Item key listed twice"}));
}
} // namespace
