// The texts of the system integration: script fields, macros, GUID form, link names, the
// outcome rules of the prerequisite installers.
#include <gtest/gtest.h>

#include "integration_text.h"
#include "process_start.h"
#include "prerequisites.h"
#include "registry_data.h"

namespace {

TEST(IntegrationText, FieldsSplitAtTheFirstColonsAndTheLastKeepsTheRest) {
  struct Case {
    const wchar_t* text;
    // The number of fields returned, whatever the text holds: missing ones come back empty and the
    // last takes the rest uncut. With 4, three colons split at most, and a drive's colon counts
    // like any other, so C:\x.exe is divided into "C" and "\x.exe".
    size_t count;
    std::vector<std::wstring> fields;
  } cases[] = {
      {L".vsk:Veskar.Save:bin\\game.exe:1", 4, {L".vsk", L"Veskar.Save", L"bin\\game.exe", L"1"}},
      {L".vsk:Veskar.Save:game.exe", 4, {L".vsk", L"Veskar.Save", L"game.exe", L""}},
      {L".vsk:T:C:\\x.exe:2", 4, {L".vsk", L"T", L"C", L"\\x.exe:2"}},
      {L"", 3, {L"", L"", L""}},
      {L"a:b:c:d:e:f:g", 6, {L"a", L"b", L"c", L"d", L"e", L"f:g"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitFields(c.text, c.count), c.fields) << c.text;
}

TEST(IntegrationText, FileTypeLines) {
  const FileTypeLine three = ParseFileTypeLine(L".vsk:Veskar.Save:game.exe");
  EXPECT_EQ(three.iconIndex, L"");
  // The comma is written even when the index is empty.
  EXPECT_EQ(IconTextFor(L"C:\\G\\game.exe", three.iconIndex), L"C:\\G\\game.exe,");
  EXPECT_EQ(OpenCommandFor(L"C:\\G\\game.exe"), L"\"C:\\G\\game.exe\" \"%1\"");

  // Six fields here. The icon index stays text, while the version is turned into a number.
  const ExtendedFileTypeLine ex = ParseExtendedFileTypeLine(L".vsk:Veskar.Save:bin\\ed.exe:2:Editor:17");
  EXPECT_EQ(ex.extension, L".vsk");
  EXPECT_EQ(ex.typeName, L"Veskar.Save");
  EXPECT_EQ(ex.program, L"bin\\ed.exe");
  EXPECT_EQ(ex.iconIndex, L"2");
  EXPECT_EQ(ex.application, L"Editor");
  EXPECT_EQ(ex.version, 17);
}

TEST(IntegrationText, DecimalVersions) {
  struct Case {
    const wchar_t* text;
    // Leading blanks and a sign are accepted and reading stops at the first character that is not
    // a digit, so "12abc" gives 12. Text without digits gives 0, and numbers out of range stop at
    // the limits of int32_t.
    int32_t value;
  } cases[] = {{L"5", 5},      {L"  -3", -3},         {L"12abc", 12},          {L"", 0},
               {L"x", 0},      {L"+7", 7},            {L"99999999999", INT32_MAX}, {L"-99999999999", INT32_MIN}};
  for (const Case& c : cases) EXPECT_EQ(ParseDecimal(c.text), c.value) << c.text;
}

TEST(IntegrationText, GameTasks) {
  GameTask task;
  ASSERT_TRUE(ParseGameTask(L"Play:bin\\game.exe:-window", task));
  EXPECT_EQ(task.name, L"Play");
  EXPECT_EQ(task.path, L"bin\\game.exe");
  EXPECT_EQ(task.arguments, L"-window");
  // The same task object is used again on purpose: the "-window" of the call before must not
  // remain when the line has no arguments.
  ASSERT_TRUE(ParseGameTask(L"Play:game.exe", task));
  EXPECT_EQ(task.path, L"game.exe");
  EXPECT_EQ(task.arguments, L"");
  // Only the first two colons split, so the arguments may contain colons.
  ASSERT_TRUE(ParseGameTask(L"Safe:game.exe:-safe:-log", task));
  EXPECT_EQ(task.arguments, L"-safe:-log");
  EXPECT_FALSE(ParseGameTask(L"no separator", task));
}

TEST(IntegrationText, FirewallEntries) {
  std::wstring name, program;
  // Splits at the first colon only and does not trim: the program keeps its leading blank and the
  // second colon.
  ASSERT_TRUE(ParseFirewallEntry(L"Veskar: Online:bin\\game.exe", name, program));
  EXPECT_EQ(name, L"Veskar");
  EXPECT_EQ(program, L" Online:bin\\game.exe");
  EXPECT_FALSE(ParseFirewallEntry(L"game.exe", name, program));
}

TEST(IntegrationText, GuidRegistryFormRoundTrip) {
  InstanceGuid g;
  g.data1 = 0x0000abcd;
  g.data2 = 0x0e;
  g.data3 = 0xf00d;
  // The first two bytes form the fourth group, 0001, and the other six the last one. The small
  // numbers above check the padding with zeros: 0x0e becomes 000E.
  const uint8_t tail[8] = {0x00, 0x01, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7};
  for (int i = 0; i < 8; ++i) g.data4[i] = tail[i];
  const std::wstring text = FormatGuidRegistryForm(g);
  EXPECT_EQ(text, L"{0000ABCD-000E-F00D-0001-A2B3C4D5E6F7}");
  InstanceGuid back;
  // Reading accepts small letters and formatting writes capitals, so the text comes out as before.
  ASSERT_TRUE(ParseGuidRegistryForm(L"{0000abcd-000e-f00d-0001-a2b3c4d5e6f7}", back));
  EXPECT_EQ(FormatGuidRegistryForm(back), text);
  // The form is strict: no text, no braces, a letter that is not a hex digit, a plus in place of a
  // dash and one character after the closing brace are each refused.
  for (const wchar_t* bad : {L"", L"0000ABCD-000E-F00D-0001-A2B3C4D5E6F7", L"{0000ABCD-000E-F00D-0001-A2B3C4D5E6FZ}",
                             L"{0000ABCD+000E-F00D-0001-A2B3C4D5E6F7}", L"{0000ABCD-000E-F00D-0001-A2B3C4D5E6F7}x"})
    EXPECT_FALSE(ParseGuidRegistryForm(bad, back)) << bad;
}

TEST(IntegrationText, LinkNamesAndWorkingFolders) {
  // A colon cannot stand in a Windows file name. Each one becomes a space and the blank after it
  // stays, hence the two spaces.
  EXPECT_EQ(LinkFileName(L"Veskar: Editor"), L"Veskar  Editor.lnk");
  EXPECT_EQ(LinkFileName(L"a:b:c"), L"a b c.lnk");
  EXPECT_EQ(WorkingFolderOf(L"C:\\Games\\Veskar\\bin\\game.exe"), L"C:\\Games\\Veskar\\bin");
  // A forward slash ends the folder as well. A bare file name, as in the next line, comes back
  // whole.
  EXPECT_EQ(WorkingFolderOf(L"C:/Games/x.exe"), L"C:/Games");
  EXPECT_EQ(WorkingFolderOf(L"game.exe"), L"game.exe");
}

TEST(IntegrationText, ProcessCommandLineQuotesThePath) {
  EXPECT_EQ(QuotedCommandLine(L"C:\\Games\\Veskar\\vcredist.exe", L"/q"), L"\"C:\\Games\\Veskar\\vcredist.exe\" /q");
  // Empty arguments leave no blank after the closing quote.
  EXPECT_EQ(QuotedCommandLine(L"C:\\Games\\SecRev Demo\\tool.exe", L""), L"\"C:\\Games\\SecRev Demo\\tool.exe\"");
}

TEST(IntegrationText, DataMacros) {
  std::vector<std::wstring> lookups;
  // Notes what it is asked for and knows a single value. The text arrives without the "REG:" in
  // front.
  const RegistryTextLookup lookup = [&lookups](const std::wstring& rest) {
    lookups.push_back(rest);
    return rest == L"hklm:Software\\Quellon:Path" ? std::wstring(L"D:\\Q") : std::wstring();
  };
  struct Case {
    const wchar_t* data;
    const wchar_t* folder;
    // Macro names match in either case, and INSTALL_PATH drops one final backslash. An unknown
    // macro gives nothing, an unclosed one swallows the rest of the text, and a lone percent sign
    // disappears. "%%" gives one percent sign and reading goes on behind it, so in
    // "%%(INSTALL_PATH)" the bracket is plain text and no macro starts.
    const wchar_t* expanded;
  } cases[] = {
      {L"%(INSTALL_PATH)\\bin", L"C:\\Games\\Veskar\\", L"C:\\Games\\Veskar\\bin"},
      {L"%(install_path)", L"C:\\Games\\Veskar", L"C:\\Games\\Veskar"},  // no backslash to drop
      {L"%(INSTALL_PATH)", L"C:\\", L"C:"},
      {L"100%%", L"C:\\G\\", L"100%"},
      {L"%(OTHER)x", L"C:\\G\\", L"x"},
      {L"a%(INSTALL_PATH", L"C:\\G\\", L"a"},
      {L"50%x", L"C:\\G\\", L"50x"},
      {L"end%", L"C:\\G\\", L"end"},
      {L"%()", L"C:\\G\\", L""},
      {L"[%(REG:hklm:Software\\Quellon:Path)]", L"C:\\G\\", L"[D:\\Q]"},
      {L"[%(reg:hklm:Software\\Missing:Value)]", L"C:\\G\\", L"[]"},
      {L"C:\\x:y", L"C:\\G\\", L"C:\\x:y"},
      {L"%%(INSTALL_PATH)", L"C:\\G\\", L"%(INSTALL_PATH)"},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandDataMacrosWith(c.data, c.folder, lookup), c.expanded) << c.data;
  // Two lookups in the order of the cases: only the REG macros ask, and one in small letters
  // counts too. The value not found became empty text.
  EXPECT_EQ(lookups, (std::vector<std::wstring>{L"hklm:Software\\Quellon:Path", L"hklm:Software\\Missing:Value"}));

  std::wstring root, key, value;
  // Without a third field the value name is empty.
  SplitRegistryLookup(L"hkcu:Software\\Q", root, key, value);
  EXPECT_EQ(root, L"hkcu");
  EXPECT_EQ(key, L"Software\\Q");
  EXPECT_EQ(value, L"");
}

TEST(IntegrationText, RegistryCommandLines) {
  // The fields are value name, kind, root, key and data. Data comes last, so it can hold the colon
  // of a drive.
  const auto path = ParseRegistryCommand(L"Path:string:hklm:Software\\Quellon\\Veskar:%(INSTALL_PATH)\\bin");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->root, RegistryRoot::LocalMachine);
  EXPECT_EQ(path->key, L"Software\\Quellon\\Veskar");
  EXPECT_EQ(path->valueName, L"Path");
  // Parsing leaves macros as they are; expanding them is a separate step.
  EXPECT_EQ(path->data, L"%(INSTALL_PATH)\\bin");
  // Kind and root are read in either case, and an empty value name is accepted.
  const auto upper = ParseRegistryCommand(L":STRING:HKLM:Software\\Q:C:\\data");
  ASSERT_TRUE(upper.has_value());
  EXPECT_EQ(upper->valueName, L"");
  EXPECT_EQ(upper->data, L"C:\\data");
  // Three reasons for refusal: a kind other than string, a root that is not known, and no data
  // field.
  EXPECT_FALSE(ParseRegistryCommand(L"Path:dword:hklm:Software\\Q:1").has_value());
  EXPECT_FALSE(ParseRegistryCommand(L"Path:string:hku:Software\\Q:1").has_value());
  EXPECT_FALSE(ParseRegistryCommand(L"Path:string:hklm:Software\\Q").has_value());
}

TEST(IntegrationText, OpenALOutcomes) {
  CSetupObject setup;
  // Puts the key in angle brackets, so the cases can tell a localized text from the fixed English
  // one.
  setup.services.localize = [](const std::wstring& key) { return L"<" + key + L">"; };
  struct Case {
    OpenALOutcome::Kind kind;
    // Codes 1 and 2 have texts of their own and 0 has none. Other codes share one message that
    // prints the number with its sign. The code plays no part in the cases where the installer did
    // not run.
    int32_t code;
    const wchar_t* message;
  } cases[] = {
      {OpenALOutcome::Ran, 0, L""},
      {OpenALOutcome::Ran, 1, L"<SETUP_STR_OPEN_AL_REBOOT>"},
      {OpenALOutcome::Ran, 2, L"<SETUP_STR_OPEN_AL_ACCESS_DENIED>"},
      {OpenALOutcome::Ran, 3, L"Unable to install OpenAL.\nReturned value was: 3"},
      {OpenALOutcome::Ran, 1603, L"Unable to install OpenAL.\nReturned value was: 1603"},
      {OpenALOutcome::Ran, -1073741819, L"Unable to install OpenAL.\nReturned value was: -1073741819"},
      {OpenALOutcome::NotFound, 0, L"<SETUP_STR_OPEN_AL_ERROR_PATH>"},
      {OpenALOutcome::NotStarted, 0, L"<SETUP_STR_OPEN_AL_ERROR>"},
  };
  for (const Case& c : cases) {
    OpenALOutcome outcome;
    outcome.kind = c.kind;
    outcome.exitCode = c.code;
    EXPECT_EQ(OpenALOutcomeMessage(setup, outcome), c.message) << c.code;
  }
}

TEST(IntegrationText, DirectXSetupResultRules) {
  struct Case {
    int32_t before;
    // A negative result sets kResultDirectXError, even over an earlier error. A result of 1 asks
    // for a restart only when all was well before, so it does not hide an error, and 0 leaves a
    // restart already asked for in place.
    int result;
    int32_t after;
  } cases[] = {
      {kResultOk, 0, kResultOk},           {kResultOk, 1, kResultRestart},
      {kResultOk, -1, kResultDirectXError}, {kResultError, 1, kResultError},
      {kResultDirectXError, 1, kResultDirectXError}, {kResultRestart, 0, kResultRestart},
      {kResultError, -5, kResultDirectXError},
  };
  for (const Case& c : cases) EXPECT_EQ(ResultAfterDirectXSetup(c.before, c.result), c.after) << c.before << " " << c.result;
}

}  // namespace
