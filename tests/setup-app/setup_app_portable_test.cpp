/*
 * Checks the parts of the setup program that work without its windows: reading the command line,
 * reading and resolving the actions offered at the end, and sending message boxes through a
 * replaceable handler. Most tests are tables whose rows go through one function, with the input
 * printed when a row fails. File checks are passed in as lambdas, so those tests need no real
 * files, while the transcript test writes one in the temp folder. The message tests change
 * process-wide settings, which their fixture sets before and clears after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "final_action.h"
#include "message_automation.h"
#include "setup_command_line.h"
#include "setup_message.h"
#include "setup_strings.h"
#include "text_encoding.h"

namespace {

TEST(SetupCommandLine, DebugAndDataModuleKeepTheirMeaningBesideSwitches) {
  // The first argument that is not a switch is the data module. A second one makes the line
  // invalid but does not replace the first: "a.dll", "b.dll" keeps a.dll. In this form the
  // arguments are already split, so a blank inside "/D=C:\Game Folder" needs no quotes.
  const struct {
    std::vector<std::wstring> arguments;
    bool debug;
    const wchar_t* dataModule;
    bool valid;
  } cases[] = {
      {{}, false, L"", true},
      {{L"-debug"}, true, L"", true},
      {{L"-DEBUG"}, true, L"", true},
      {{L"-Debug"}, true, L"", true},
      {{L"-debugx"}, false, L"", false},  // an unknown switch, no longer a data module
      {{L"D:\\data\\veskar.dll"}, false, L"D:\\data\\veskar.dll", true},
      {{L"-debug", L"x"}, true, L"x", true},
      {{L"a.dll", L"-debug"}, true, L"a.dll", true},
      {{L"a.dll", L"b.dll"}, false, L"a.dll", false},
      {{L"/VERYSILENT", L"a.dll", L"/D=C:\\Game Folder"}, false, L"a.dll", true},
  };
  for (const auto& c : cases) {
    const SetupCommandLine line = ParseSetupCommandLine(c.arguments);
    // Only the first argument is printed on failure, so rows that start alike show the same label.
    const std::string shown = c.arguments.empty() ? "" : WideToUtf8(c.arguments[0]);
    EXPECT_EQ(line.debugMode, c.debug) << shown;
    EXPECT_EQ(line.dataModulePath, c.dataModule) << shown;
    EXPECT_EQ(line.valid, c.valid) << shown;
  }
}

TEST(SetupCommandLine, SwitchesInAnyCaseAndOrder) {
  using Q = SetupQuietMode;
  // The quieter mode wins in either order, so /Silent after /VerySilent changes nothing. /LANG
  // takes a code or an English name and gives the Windows primary language number: de is 7, Polish
  // is 21. In a quoted line, two backslashes before a closing quote count as one, so "C:\Games\\"
  // ends in a single backslash, while backslashes elsewhere stay as written. /D= swallows the rest
  // of the line, even /LOG, and so has to come last; blanks at its end and quotes around it are
  // dropped.
  const struct {
    const wchar_t* line;
    Q quiet;
    const wchar_t* folder;  // null: none given
    const wchar_t* log;     // null: no log; "": a dated file
    bool noRestart;
    unsigned language;
    bool suppress;
    bool help;
    const wchar_t* dataModule;
  } cases[] = {
      {L"", Q::Interactive, nullptr, nullptr, false, 0, false, false, L""},
      {L"/SILENT", Q::Silent, nullptr, nullptr, false, 0, false, false, L""},
      {L"-silent /verysilent", Q::VerySilent, nullptr, nullptr, false, 0, false, false, L""},
      {L"/VerySilent /Silent", Q::VerySilent, nullptr, nullptr, false, 0, false, false, L""},
      {L"/S", Q::VerySilent, nullptr, nullptr, false, 0, false, false, L""},
      {L"-s /norestart /LANG=de", Q::VerySilent, nullptr, nullptr, true, 7, false, false, L""},
      {L"/lang=Polish /SUPPRESSMSGBOXES /silent", Q::Silent, nullptr, nullptr, false, 21, true, false, L""},
      {L"/DIR=\"C:\\Program Files\\Veskar\" /VERYSILENT", Q::VerySilent, L"C:\\Program Files\\Veskar", nullptr,
       false, 0, false, false, L""},
      {L"\"/dir=C:\\My Games\\V\" /log", Q::Interactive, L"C:\\My Games\\V", L"", false, 0, false, false, L""},
      {L"/LOG=\"C:\\logs\\setup run.txt\" -S", Q::VerySilent, nullptr, L"C:\\logs\\setup run.txt", false, 0, false,
       false, L""},
      // The system's quoting rules, as another program's CreateProcess writes them.
      {L"\"/DIR=\\\"C:\\Unatt Games\\T1\\\"\" /S", Q::VerySilent, L"C:\\Unatt Games\\T1", nullptr, false, 0, false,
       false, L""},
      {L"/DIR=\"C:\\Games\\\\\" /S", Q::VerySilent, L"C:\\Games\\", nullptr, false, 0, false, false, L""},
      {L"/LOG=C:\\logs\\a\\b.txt /S", Q::VerySilent, nullptr, L"C:\\logs\\a\\b.txt", false, 0, false, false, L""},
      // NSIS-style: the rest of the line, blanks and all, even what looks like a switch.
      {L"/S /D=C:\\Program Files\\My Game  ", Q::VerySilent, L"C:\\Program Files\\My Game", nullptr, false, 0,
       false, false, L""},
      {L"/S /d=C:\\Games\\x /LOG", Q::VerySilent, L"C:\\Games\\x /LOG", nullptr, false, 0, false, false, L""},
      {L"/S /D=\"C:\\Quoted Folder\"", Q::VerySilent, L"C:\\Quoted Folder", nullptr, false, 0, false, false, L""},
      {L"/?", Q::Interactive, nullptr, nullptr, false, 0, false, true, L""},
      {L"-HELP veskar.dll", Q::Interactive, nullptr, nullptr, false, 0, false, true, L"veskar.dll"},
      {L"\"D:\\kit folder\\data.dll\" /silent", Q::Silent, nullptr, nullptr, false, 0, false, false,
       L"D:\\kit folder\\data.dll"},
  };
  for (const auto& c : cases) {
    // Passes the whole line as one string, which picks the overload that splits it itself; /D=
    // depends on seeing the unsplit text.
    const SetupCommandLine line = ParseSetupCommandLine(std::wstring(c.line));
    const std::string shown = WideToUtf8(c.line);
    EXPECT_TRUE(line.valid) << shown << " " << WideToUtf8(line.invalidArgument);
    EXPECT_EQ(line.quiet, c.quiet) << shown;
    // Whether a folder was given is kept apart from its text, so an empty installFolder alone does
    // not tell the two cases apart.
    EXPECT_EQ(line.installFolderGiven, c.folder != nullptr) << shown;
    EXPECT_EQ(line.installFolder, c.folder ? c.folder : L"") << shown;
    // A bare /log sets logRequested and leaves the path empty, so callers must test the flag and
    // not the path.
    EXPECT_EQ(line.logRequested, c.log != nullptr) << shown;
    EXPECT_EQ(line.logPath, c.log ? c.log : L"") << shown;
    EXPECT_EQ(line.noRestart, c.noRestart) << shown;
    EXPECT_EQ(line.languagePrimary, c.language) << shown;
    EXPECT_EQ(line.suppressMessageBoxes, c.suppress) << shown;
    EXPECT_EQ(line.showHelp, c.help) << shown;
    EXPECT_EQ(line.dataModulePath, c.dataModule) << shown;
  }
}

TEST(SetupCommandLine, BadLinesNameTheArgument) {
  // The first bad argument is the one reported: /unknown, not /alsounknown. Switches that need a
  // value fail without one, and /SILENT fails with one. "/D=   " is reported as "/D=", since its
  // trailing blanks are cut before the value is found empty.
  const struct {
    const wchar_t* line;
    const wchar_t* culprit;
  } cases[] = {
      {L"/QUIET", L"/QUIET"},
      {L"/S /Dir", L"/Dir"},
      {L"/DIR=", L"/DIR="},
      {L"/D=   ", L"/D="},
      {L"/LOG=", L"/LOG="},
      {L"/LANG=xx", L"/LANG=xx"},
      {L"/LANG=", L"/LANG="},
      {L"/SILENT=yes", L"/SILENT=yes"},
      {L"/", L"/"},
      {L"-", L"-"},
      {L"a.dll b.dll", L"b.dll"},
      {L"/VERYSILENT /unknown /alsounknown", L"/unknown"},
  };
  for (const auto& c : cases) {
    const SetupCommandLine line = ParseSetupCommandLine(std::wstring(c.line));
    EXPECT_FALSE(line.valid) << WideToUtf8(c.line);
    EXPECT_EQ(line.invalidArgument, c.culprit) << WideToUtf8(c.line);
  }
}

TEST(SetupCommandLine, ArgumentsFollowTheProgramName) {
  // The remainder is handed on unparsed, because /D= needs its blanks. Quotes around the program
  // name protect blanks in its path, and blanks before the first argument are skipped. With an
  // unclosed quote everything belongs to the program name, which leaves no arguments.
  const struct {
    const wchar_t* whole;
    const wchar_t* arguments;
  } cases[] = {
      {L"Setup.exe /S", L"/S"},
      {L"\"C:\\Kit Folder\\Setup.exe\"  /D=C:\\A B", L"/D=C:\\A B"},
      {L"\"C:\\Kit\\Setup.exe\"", L""},
      {L"Setup.exe", L""},
      {L"\"unclosed /S", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(ArgumentsOfCommandLine(c.whole), c.arguments) << WideToUtf8(c.whole);
}

TEST(FinalActionLine, ReadByPosition) {
  // Kind, tick and base are read at positions 0, 2 and 4, in either letter case, and the target
  // starts at 6. It ends at the first bar from there on; everything after that is the label, so
  // "Run|it" keeps its own bar. In "E:+:D|x" the bar sits at position 5, before the target, so x
  // is the target and nothing is offered. A line that is too short falls back to base None and no
  // tick.
  const struct {
    const wchar_t* line;
    FinalActionKind kind;
    FinalActionBase base;
    bool ticked;
    bool offered;
    const wchar_t* target;
    const wchar_t* label;
  } cases[] = {
      {L"O:+:D:readme%L.txt|Readme", FinalActionKind::Open, FinalActionBase::InstallFolder, true, true,
       L"readme%L.txt", L"Readme"},
      {L"w:-:s:tool.exe /x|Run|it", FinalActionKind::RunAndWait, FinalActionBase::SourceFolder, false, true,
       L"tool.exe /x", L"Run|it"},
      {L"E:+:A:createdesktop|Icons", FinalActionKind::Execute, FinalActionBase::Absolute, true, true,
       L"createdesktop", L"Icons"},
      {L"E:+:X:game.exe|Play", FinalActionKind::Execute, FinalActionBase::None, true, true, L"game.exe", L"Play"},
      {L"E:+:D:|Nothing", FinalActionKind::Execute, FinalActionBase::InstallFolder, true, true, L"", L"Nothing"},
      {L"E:+:D:game.exe", FinalActionKind::Execute, FinalActionBase::InstallFolder, true, false, L"game.exe", L""},
      {L"E:+:D|x", FinalActionKind::Execute, FinalActionBase::InstallFolder, true, false, L"x", L""},
      {L"E:+:D:", FinalActionKind::Execute, FinalActionBase::InstallFolder, true, false, L"", L""},
      {L"E", FinalActionKind::Execute, FinalActionBase::None, false, false, L"", L""},
      {L"Z:+:D:x|y", FinalActionKind::Other, FinalActionBase::InstallFolder, true, true, L"x", L"y"},
  };
  for (const auto& c : cases) {
    const FinalAction action = ParseFinalAction(c.line);
    EXPECT_EQ(action.kind, c.kind) << WideToUtf8(c.line);
    EXPECT_EQ(action.base, c.base) << WideToUtf8(c.line);
    EXPECT_EQ(action.tickedByDefault, c.ticked) << WideToUtf8(c.line);
    EXPECT_EQ(action.offered, c.offered) << WideToUtf8(c.line);
    EXPECT_EQ(action.target, c.target) << WideToUtf8(c.line);
    EXPECT_EQ(action.label, c.label) << WideToUtf8(c.line);
  }
}

TEST(FinalActionLine, LanguageFormChosenByWhatExists) {
  const std::wstring target = L"C:\\Game\\readme%L.txt";
  // These stand in for the disk: no file exists, only the form without a language exists, or both
  // do.
  const auto none = [](const std::wstring&) { return false; };
  const auto plainOnly = [](const std::wstring& p) { return p == L"C:\\Game\\readme.txt"; };
  const auto both = [](const std::wstring&) { return true; };
  EXPECT_EQ(ResolveLanguageTarget(target, L".german", both), L"C:\\Game\\readme.german.txt");
  // The plain name is used only when the language form is missing and the plain one exists.
  EXPECT_EQ(ResolveLanguageTarget(target, L".german", plainOnly), L"C:\\Game\\readme.txt");
  // With neither file present the language form is kept.
  EXPECT_EQ(ResolveLanguageTarget(target, L".german", none), L"C:\\Game\\readme.german.txt");
  EXPECT_EQ(ResolveLanguageTarget(target, L"", plainOnly), L"C:\\Game\\readme.txt");
  // Each %L is replaced, in folder names as well as in the file name.
  EXPECT_EQ(ResolveLanguageTarget(L"C:\\%L\\x%L", L".french", none), L"C:\\.french\\x.french");
  EXPECT_EQ(ResolveLanguageTarget(L"C:\\x.txt", L".french", none), L"C:\\x.txt");

  std::wstring program, arguments;
  bool hasArguments = false;
  // Cuts at the first blank only, so the arguments keep the blanks between them.
  SplitProgramAndArguments(L"game.exe -window -fullscreen", program, arguments, hasArguments);
  EXPECT_EQ(program, L"game.exe");
  EXPECT_EQ(arguments, L"-window -fullscreen");
  EXPECT_TRUE(hasArguments);
  SplitProgramAndArguments(L"game.exe", program, arguments, hasArguments);
  EXPECT_EQ(program, L"game.exe");
  EXPECT_FALSE(hasArguments);
}

// Sets the title source and product name that ShowSetupMessage reads, and puts them back so that
// no later test sees them.
class MessageSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hands over the address, not the text, so later changes to title_ show in the next caption.
    // TearDown has to withdraw it before title_ is destroyed.
    SetSetupAppTitleSource(&title_);
    SetSetupProductName(L"Veskar");
  }
  void TearDown() override {
    SetSetupMessageHandler(nullptr);
    SetSetupAppTitleSource(nullptr);
    SetSetupProductName(L"");
  }
  std::wstring title_ = L"Veskar Setup";
};

TEST_F(MessageSeamTest, ProductNameCaptionAndAnswerGoThroughTheSeam) {
  std::vector<SetupMessage> seen;
  // The handler refers to the local list, so it must not be called once the test body is over;
  // TearDown removes it.
  SetSetupMessageHandler([&](const SetupMessage& m) {
    seen.push_back(m);
    return SetupBox::kIdNo;
  });
  EXPECT_EQ(ShowSetupMessage(L"%0 is installed. %0 again? 100%", SetupBox::kYesNo | SetupBox::kIconQuestion),
            SetupBox::kIdNo);
  ASSERT_EQ(seen.size(), 1u);
  // Every %0 becomes the product name, while a percent sign without a digit after it stays.
  EXPECT_EQ(seen[0].text, L"Veskar is installed. Veskar again? 100%");
  EXPECT_EQ(seen[0].caption, L"Veskar Setup");
  // 0x4 for the Yes and No buttons plus 0x20 for the question icon.
  EXPECT_EQ(seen[0].flags, 0x24u);

  title_ = L"Other";  // the caption follows the configuration's title
  ShowSetupMessage(L"x", 0);
  EXPECT_EQ(seen.back().caption, L"Other");
}

// A 'W' target is cut where an existing program ends, never where a file planted at a shorter
// path would be taken ("C:\Games\SecRev.exe" beside "C:\Games\SecRev Demo").
TEST(FinalActionTarget, RunTargetSplitsAfterTheLongestExistingProgram) {
  const std::vector<std::wstring> files = {L"C:\\Games\\SecRev.exe", L"C:\\Games\\SecRev Demo\\game.exe",
                                           L"C:\\Games\\SecRev Demo\\read me.exe"};
  const auto exists = [&](const std::wstring& path) {
    return std::find(files.begin(), files.end(), path) != files.end();
  };
  // base is the length of the folder already known, and no cut is made before it: "C:\Games\SecRev
  // Demo\" has 21 characters, so the blank at index 15 is passed over. For "read me.exe /a" the
  // cut after "read" names no existing file, but the one after "me.exe" does. If no cut gives an
  // existing program, as with missing.exe or cmd.exe, the first blank from base on is used.
  const struct {
    const wchar_t* target;
    size_t base;
    const wchar_t* program;
    const wchar_t* arguments;
  } cases[] = {
      {L"C:\\Games\\SecRev Demo\\game.exe -x y", 21, L"C:\\Games\\SecRev Demo\\game.exe", L"-x y"},
      {L"C:\\Games\\SecRev Demo\\read me.exe /a", 21, L"C:\\Games\\SecRev Demo\\read me.exe", L"/a"},
      {L"C:\\Games\\SecRev Demo\\missing.exe -x", 21, L"C:\\Games\\SecRev Demo\\missing.exe", L"-x"},
      {L"C:\\Games\\SecRev Demo\\game.exe", 21, L"C:\\Games\\SecRev Demo\\game.exe", L""},
      {L"C:\\Games\\SecRev Demo\\game.exe -x", 0, L"C:\\Games\\SecRev Demo\\game.exe", L"-x"},
      {L"cmd.exe /c echo", 0, L"cmd.exe", L"/c echo"},
  };
  for (const auto& c : cases) {
    std::wstring program, arguments;
    SplitRunTarget(std::wstring(c.target), c.base, exists, program, arguments);
    EXPECT_EQ(program, c.program) << WideToUtf8(c.target);
    EXPECT_EQ(arguments, c.arguments) << WideToUtf8(c.target);
  }
}

TEST(MessageDefaults, DefaultButtonOfEachBox) {
  EXPECT_EQ(DefaultSetupMessageAnswer(SetupBox::kOk), SetupBox::kIdOk);
  // An icon alone carries no button bits, which means a plain OK box.
  EXPECT_EQ(DefaultSetupMessageAnswer(SetupBox::kIconExclamation), SetupBox::kIdOk);
  EXPECT_EQ(DefaultSetupMessageAnswer(SetupBox::kYesNo | SetupBox::kIconQuestion), SetupBox::kIdYes);
  EXPECT_EQ(DefaultSetupMessageAnswer(SetupBox::kYesNo | SetupBox::kDefButton2), SetupBox::kIdNo);
}

TEST_F(MessageSeamTest, AutomationAnswersInOrderAndWritesTranscript) {
  const std::string transcript =
      (std::filesystem::temp_directory_path() / ("setup-messages-" + std::to_string(std::random_device()()) + ".txt"))
          .string();
  // Each box uses up one entry, even one that does not fit it: "bogus" goes to the second box,
  // which gets its default Yes, and "YES" to an OK box, which can only answer OK. The fourth box
  // finds the list empty and gets its default, No.
  SetSetupMessageHandler(MakeMessageAutomation(transcript, "no,bogus,YES"));
  EXPECT_EQ(ShowSetupMessage(L"Again?\nReally \\ sure", SetupBox::kYesNo | SetupBox::kIconQuestion), SetupBox::kIdNo);
  EXPECT_EQ(ShowSetupMessage(L"Bogus answer", SetupBox::kYesNo), SetupBox::kIdYes);  // unknown: default
  EXPECT_EQ(ShowSetupMessage(L"Yes on an OK box", SetupBox::kIconExclamation), SetupBox::kIdOk);
  EXPECT_EQ(ShowSetupMessage(L"Out of answers", SetupBox::kYesNo | SetupBox::kDefButton2), SetupBox::kIdNo);

  // Binary mode, so that line ends are compared exactly as written. The handler is still installed
  // here, so each record must already have reached the file.
  std::ifstream in(transcript, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  // Closed before the removal, because Windows does not delete a file that is open this way.
  in.close();
  std::remove(transcript.c_str());
  // A line feed in a message is written as \n and a backslash is doubled, so each text stays on
  // one line and can be restored without doubt. The answers are the button numbers 7 for No, 6 for
  // Yes and 1 for OK, and a blank line ends each record.
  EXPECT_EQ(content.str(),
            "flags=0x24\ncaption=Veskar Setup\ntext=Again?\\nReally \\\\ sure\nanswer=7\n\n"
            "flags=0x4\ncaption=Veskar Setup\ntext=Bogus answer\nanswer=6\n\n"
            "flags=0x30\ncaption=Veskar Setup\ntext=Yes on an OK box\nanswer=1\n\n"
            "flags=0x104\ncaption=Veskar Setup\ntext=Out of answers\nanswer=7\n\n");
}

}  // namespace
