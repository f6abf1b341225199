/*
 * Checks the text table from loading to display: a CSV written to a scratch folder is loaded for
 * one language, then keys are looked up and "$NAME" and "%0" placeholders are expanded. The choice
 * of language from a Windows language identifier and the UTF-8 conversions are tested without a
 * table. The loaded table, the data module path and the product name are reached through free
 * functions and outlive a single call, so tests that change the path or name put them back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_module.h"
#include "setup_strings.h"
#include "strings_fixture.h"
#include "text_encoding.h"

namespace {

// A table in the shape the installer ships: a title row above the header, two languages.
const char kTable[] =
    "Quellon setup texts,,\r\n"
    "LANGUAGE,English,German\r\n"
    "COMMENT,rows below are texts,\r\n"
    "SETUP_STR_APP_NAME,%0 Setup,%0 Installation\r\n"
    "SETUP_WIZARD_DIR_TITLE,Choose folder,Ordner w\xC3\xA4hlen\r\n"
    "EMPTY_CELL,,\r\n"
    "ONLY_ENGLISH,english only,\r\n"
    "ESCAPES,\"one\\ntwo|\\\\server|\\%1|say \\\"\"hi\\\"\"|it\\'s|a\\tb|c\\rd|\\q\",\r\n"
    "TRAILING_BACKSLASH,end\\,\r\n"
    "NESTED,outer $INNER end,\r\n"
    "INNER,inner text,\r\n"
    "SELF,again $SELF,\r\n";

class LocalizeTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    // The file has to exist before a test calls LoadSetupStringsFor; SetUp itself loads nothing,
    // so each test picks its language.
    folder_.Write("setup.csv", kTable);
    // The loose table is read where no data module binds one (under wine this program binds its own).
    SetDataModulePath(L"no-such-data-module.dll");
    SetSetupProductName(L"Veskar");
  }
  void TearDown() override {
    // Path and name would otherwise carry over into the next test, which might then look for its
    // table in a module that doesn't exist.
    SetDataModulePath(L"");
    SetSetupProductName(L"");
    StringsTest::TearDown();
  }
  ScratchFolder folder_;
};

TEST_F(LocalizeTest, LookupFallbacksAndEscapes) {
  ASSERT_TRUE(LoadSetupStringsFor("English"));
  // Two layers are undone for ESCAPES: the CSV reader turns each doubled quote into one, then the
  // lookup resolves backslash escapes, so \""hi\"" becomes \"hi\" and then "hi". Unknown escapes
  // such as \q and \% keep their backslash, as does a lone one at the end of a cell.
  const struct {
    const wchar_t* key;
    const wchar_t* expected;
  } cases[] = {
      {L"SETUP_WIZARD_DIR_TITLE", L"Choose folder"},
      {L"setup_wizard_dir_title", L"Choose folder"},  // keys ignore ASCII case
      {L"NO_SUCH_KEY", L"!!! MISSING STRING"},
      {L"", L"!!! MISSING STRING"},
      {L"EMPTY_CELL", L"EMPTY_CELL ... not localized!"},
      {L"ESCAPES", L"one\ntwo|\\server|\\%1|say \"hi\"|it's|a\tb|c\rd|\\q"},
      {L"TRAILING_BACKSLASH", L"end\\"},
      {L"SETUP_STR_APP_NAME", L"%0 Setup"},  // the lookup itself never replaces "%0"
      {L"COMMENT", L"!!! MISSING STRING"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalizeSetupString(c.key), c.expected) << WideToUtf8(c.key);
}

// LocalizeSetupStringOr returns the fallback in both cases where LocalizeSetupString would return
// a marker text: an unknown key and an empty cell.
TEST_F(LocalizeTest, TextsNewerThanTheTableFallBack) {
  ASSERT_TRUE(LoadSetupStringsFor("German"));
  EXPECT_EQ(LocalizeSetupStringOr(L"SETUP_WIZARD_DIR_TITLE", L"fallback"), L"Ordner w\u00e4hlen");
  EXPECT_EQ(LocalizeSetupStringOr(L"ESCAPES", L"fallback"), L"fallback");       // empty German cell
  EXPECT_EQ(LocalizeSetupStringOr(L"NO_SUCH_KEY", L"fallback"), L"fallback");   // a key the kit lacks
}

TEST_F(LocalizeTest, ChosenColumnAndUtf8) {
  ASSERT_TRUE(LoadSetupStringsFor("German"));
  EXPECT_EQ(SetupLanguageName(), "German");
  EXPECT_EQ(LocalizeSetupString(L"SETUP_WIZARD_DIR_TITLE"), L"Ordner w\u00E4hlen");
  // An empty cell does not borrow the English text; only a language with no column at all falls
  // back to the first column.
  EXPECT_EQ(LocalizeSetupString(L"ONLY_ENGLISH"), L"ONLY_ENGLISH ... not localized!");
}

TEST_F(LocalizeTest, LanguageWithoutColumnUsesFirstColumn) {
  ASSERT_TRUE(LoadSetupStringsFor("Czech"));
  EXPECT_EQ(LocalizeSetupString(L"SETUP_WIZARD_DIR_TITLE"), L"Choose folder");
}

TEST_F(LocalizeTest, Placeholders) {
  ASSERT_TRUE(LoadSetupStringsFor("English"));
  const struct {
    const wchar_t* text;
    // Governs "%0" only; "$" names are expanded in either mode. With it set, "$SETUP_STR_APP_NAME"
    // becomes "%0 Setup" and then "Veskar Setup".
    bool windowMode;
    const wchar_t* expected;
    // True as soon as something was replaced, even if only by the missing-string text.
    bool changed;
  } cases[] = {
      {L"$SETUP_WIZARD_DIR_TITLE", false, L"Choose folder", true},
      {L"[$SETUP_WIZARD_DIR_TITLE]", true, L"[Choose folder]", true},
      {L"Price$", true, L"Price$", false},  // a marker in the last position stays
      {L"$", true, L"$", false},
      {L"Costs 10$ only", false, L"Costs 10!!! MISSING STRING only", true},
      {L"%0 setup", true, L"Veskar setup", true},
      {L"%0 setup", false, L"%0 setup", false},
      {L"100%", true, L"100%", false},
      {L"%1 to %0", true, L"%1 to Veskar", true},
      {L"%%0", true, L"%Veskar", true},
      {L"$NESTED!", false, L"outer inner text end!", true},  // inserted texts are expanded again
      {L"$SETUP_STR_APP_NAME", true, L"Veskar Setup", true},
      {L"$SETUP_STR_APP_NAME", false, L"%0 Setup", true},
      {L"$$INNER", false, L"!!! MISSING STRINGinner text", true},
      {L"$INNER_x", false, L"!!! MISSING STRING", true},  // '_' and digits belong to the name
      {L"plain text", true, L"plain text", false},
      {L"", true, L"", false},
  };
  for (const auto& c : cases) {
    // ExpandPlaceholders edits its argument in place, so each case works on its own copy.
    std::wstring text = c.text;
    EXPECT_EQ(ExpandPlaceholders(text, c.windowMode), c.changed) << WideToUtf8(c.text);
    EXPECT_EQ(text, c.expected) << WideToUtf8(c.text);
  }
}

TEST_F(LocalizeTest, SelfReferenceIsCutOff) {
  ASSERT_TRUE(LoadSetupStringsFor("English"));
  std::wstring text = L"$SELF";
  EXPECT_TRUE(ExpandPlaceholders(text, false));
  EXPECT_EQ(text.compare(0, 6, L"again "), 0);
  // Each round turns "$SELF" into "again $SELF" and adds 6 characters. After n rounds the length
  // is 6n + 5, just under 6(n + 1).
  EXPECT_LE(text.size(), 6u * (kMaxPlaceholderExpansions + 1));

  SetSetupProductName(L"%0%0");  // a product name that names itself
  std::wstring title = L"%0";
  EXPECT_TRUE(ExpandPlaceholders(title, true));
  // Each round replaces the 2 characters of "%0" with 4, so n rounds give 2n + 2 characters, well
  // within this bound.
  EXPECT_LE(title.size(), 4u * (kMaxPlaceholderExpansions + 1));
}

// The primary language is the low 10 bits of the identifier: 0x0407, 0x0807 and 0xFC07 all reduce
// to 0x07, German. Languages without an entry, such as 0x0411, give English with an empty suffix.
TEST(SetupLanguage, ChoiceFromLanguageIdentifier) {
  const struct {
    unsigned langId;
    const char* name;
    const wchar_t* suffix;
  } cases[] = {
      {0x0405, "Czech", L".czech"},     {0x0407, "German", L".german"},   {0x0807, "German", L".german"},
      {0x0C0A, "Spanish", L".spanish"}, {0x040C, "French", L".french"},   {0x0410, "Italian", L".italian"},
      {0x0415, "Polish", L".polish"},   {0x0419, "Russian", L".russian"}, {0x0409, "English", L""},
      {0x0411, "English", L""},         {0x0000, "English", L""},         {0xFC07, "German", L".german"},
  };
  for (const auto& c : cases) {
    const unsigned primary = PrimaryLanguageOf(c.langId);
    EXPECT_STREQ(SetupLanguageNameFor(primary), c.name) << std::hex << c.langId;
    EXPECT_STREQ(SetupLanguageSuffixFor(primary), c.suffix) << std::hex << c.langId;
  }
}

TEST_F(StringsTest, NoTableAnywhereGivesMissingTexts) {
  ScratchFolder folder;
  SetDataModulePath(L"no-such-data-module.dll");  // no resource either
  // EXPECT rather than ASSERT, so the path is reset below even when this check fails.
  EXPECT_FALSE(LoadSetupStringsFor("English"));
  SetDataModulePath(L"");
  EXPECT_EQ(LocalizeSetupString(L"SETUP_STR_APP_NAME"), L"!!! MISSING STRING");
}

TEST(TextEncoding, Utf8RoundTripAndInvalidBytes) {
  // C3 A4 carries the bits 00011 and 100100, which join to U+00E4; the three bytes E2 82 AC join
  // to U+20AC in the same way.
  EXPECT_EQ(Utf8ToWide("Ordner w\xC3\xA4hlen \xE2\x82\xAC"), L"Ordner w\u00E4hlen \u20AC");
  EXPECT_EQ(WideToUtf8(L"w\u00E4hlen \u20AC"), "w\xC3\xA4hlen \xE2\x82\xAC");
  // FF can't occur in UTF-8; it becomes one U+FFFD and decoding goes on with the next byte. The
  // literal is split because "b" would count as a hex digit of the escape.
  EXPECT_EQ(Utf8ToWide("a\xFF" "b"), L"a\uFFFDb");
  EXPECT_EQ(Utf8ToWide("a\xC3"), L"a\uFFFD");  // cut sequence at the end
  EXPECT_EQ(Utf8ToWide(""), L"");
}

}  // namespace
