/*
 * Feeds raw bytes to the log parser and the UTF-8 decoder and checks the resulting key name,
 * entries and text. The first line names the uninstall key, and the non-empty lines after it
 * become entries that keep their prefix letter.
 */
#include <gtest/gtest.h>

#include "uninstall_log.h"

TEST(UninstallLog, ReadsKeyNameThenEntriesInFileOrder) {
  UninstallLog log;
  ASSERT_TRUE(ParseUninstallLog("Veskar\r\nD:C:\\Games\\Veskar\r\nF:C:\\Games\\Veskar\\game.exe\r\n", log));
  EXPECT_EQ(log.uninstallKeyName, L"Veskar");
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[0], L"D:C:\\Games\\Veskar");
  EXPECT_EQ(log.entries[1], L"F:C:\\Games\\Veskar\\game.exe");
}

TEST(UninstallLog, ToleratesBomBareLineFeedsEmptyLinesAndMissingLastLineEnd) {
  UninstallLog log;
  // Five lines come out of this text: the name, an empty one, F:, an empty one and K:. The empty
  // ones are dropped, which leaves two entries.
  ASSERT_TRUE(ParseUninstallLog("\xEF\xBB\xBFKey\n\r\nF:C:\\a\n\nK:Software\\X", log));
  EXPECT_EQ(log.uninstallKeyName, L"Key");
  ASSERT_EQ(log.entries.size(), 2u);
  EXPECT_EQ(log.entries[1], L"K:Software\\X");
}

TEST(UninstallLog, EmptyFileIsNoLog) {
  UninstallLog log;
  EXPECT_FALSE(ParseUninstallLog("", log));
  EXPECT_TRUE(ParseUninstallLog("\r\n", log));  // a key line, even empty, makes a log
}

TEST(UninstallLog, DecodesUtf8AndReplacesWhatIsNotUtf8) {
  struct Case {
    const char* bytes;
    std::wstring text;
  } cases[] = {
      {"Spiel \xC3\xA4", L"Spiel \u00E4"},
      {"\xE2\x82\xAC", L"\u20AC"},
      {"a\xFFz", L"a\uFFFDz"},          // a byte that starts nothing
      {"\xC0\xAF", L"\uFFFD"},          // overlong '/': must not become a separator
      {"\xED\xA0\x80", L"\uFFFD"},      // a surrogate code point
      {"\xE2\x82", L"\uFFFD"},          // cut short at the end
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeUtf8(c.bytes), c.text) << c.bytes;
  std::wstring four = DecodeUtf8("\xF0\x9F\x8E\xAE");
  // These bytes are U+1F3AE, beyond 16 bits: a surrogate pair where wchar_t has two bytes, one
  // unit otherwise.
  EXPECT_EQ(four.size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}
