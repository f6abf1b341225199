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

TEST(SetupCommandLine, OneArgumentCountsOthersAreIgnored) {
  const struct {
    std::vector<std::wstring> arguments;
    bool debug;
    const wchar_t* dataModule;
  } cases[] = {
      {{}, false, L""},
      {{L"-debug"}, true, L""},
      {{L"-DEBUG"}, true, L""},
      {{L"-Debug"}, true, L""},
      {{L"-debugx"}, false, L"-debugx"},
      {{L"D:\\data\\veskar.dll"}, false, L"D:\\data\\veskar.dll"},
      {{L"-debug", L"x"}, false, L""},
      {{L"a.dll", L"-debug"}, false, L""},
  };
  for (const auto& c : cases) {
    const SetupCommandLine line = ParseSetupCommandLine(c.arguments);
    EXPECT_EQ(line.debugMode, c.debug) << c.arguments.size();
    EXPECT_EQ(line.dataModulePath, c.dataModule) << c.arguments.size();
  }
}

TEST(FinalActionLine, ReadByPosition) {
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
  const auto none = [](const std::wstring&) { return false; };
  const auto plainOnly = [](const std::wstring& p) { return p == L"C:\\Game\\readme.txt"; };
  const auto both = [](const std::wstring&) { return true; };
  EXPECT_EQ(ResolveLanguageTarget(target, L".german", both), L"C:\\Game\\readme.german.txt");
  EXPECT_EQ(ResolveLanguageTarget(target, L".german", plainOnly), L"C:\\Game\\readme.txt");
  EXPECT_EQ(ResolveLanguageTarget(target, L".german", none), L"C:\\Game\\readme.german.txt");
  EXPECT_EQ(ResolveLanguageTarget(target, L"", plainOnly), L"C:\\Game\\readme.txt");
  EXPECT_EQ(ResolveLanguageTarget(L"C:\\%L\\x%L", L".french", none), L"C:\\.french\\x.french");
  EXPECT_EQ(ResolveLanguageTarget(L"C:\\x.txt", L".french", none), L"C:\\x.txt");

  std::wstring program, arguments;
  bool hasArguments = false;
  SplitProgramAndArguments(L"game.exe -window -fullscreen", program, arguments, hasArguments);
  EXPECT_EQ(program, L"game.exe");
  EXPECT_EQ(arguments, L"-window -fullscreen");
  EXPECT_TRUE(hasArguments);
  SplitProgramAndArguments(L"game.exe", program, arguments, hasArguments);
  EXPECT_EQ(program, L"game.exe");
  EXPECT_FALSE(hasArguments);
}

class MessageSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  SetSetupMessageHandler([&](const SetupMessage& m) {
    seen.push_back(m);
    return SetupBox::kIdNo;
  });
  EXPECT_EQ(ShowSetupMessage(L"%0 is installed. %0 again? 100%", SetupBox::kYesNo | SetupBox::kIconQuestion),
            SetupBox::kIdNo);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].text, L"Veskar is installed. Veskar again? 100%");
  EXPECT_EQ(seen[0].caption, L"Veskar Setup");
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
  EXPECT_EQ(DefaultSetupMessageAnswer(SetupBox::kIconExclamation), SetupBox::kIdOk);
  EXPECT_EQ(DefaultSetupMessageAnswer(SetupBox::kYesNo | SetupBox::kIconQuestion), SetupBox::kIdYes);
  EXPECT_EQ(DefaultSetupMessageAnswer(SetupBox::kYesNo | SetupBox::kDefButton2), SetupBox::kIdNo);
}

TEST_F(MessageSeamTest, AutomationAnswersInOrderAndWritesTranscript) {
  const std::string transcript =
      (std::filesystem::temp_directory_path() / ("setup-messages-" + std::to_string(std::random_device()()) + ".txt"))
          .string();
  SetSetupMessageHandler(MakeMessageAutomation(transcript, "no,bogus,YES"));
  EXPECT_EQ(ShowSetupMessage(L"Again?\nReally \\ sure", SetupBox::kYesNo | SetupBox::kIconQuestion), SetupBox::kIdNo);
  EXPECT_EQ(ShowSetupMessage(L"Bogus answer", SetupBox::kYesNo), SetupBox::kIdYes);  // unknown: default
  EXPECT_EQ(ShowSetupMessage(L"Yes on an OK box", SetupBox::kIconExclamation), SetupBox::kIdOk);
  EXPECT_EQ(ShowSetupMessage(L"Out of answers", SetupBox::kYesNo | SetupBox::kDefButton2), SetupBox::kIdNo);

  std::ifstream in(transcript, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  in.close();
  std::remove(transcript.c_str());
  EXPECT_EQ(content.str(),
            "flags=0x24\ncaption=Veskar Setup\ntext=Again?\\nReally \\\\ sure\nanswer=7\n\n"
            "flags=0x4\ncaption=Veskar Setup\ntext=Bogus answer\nanswer=6\n\n"
            "flags=0x30\ncaption=Veskar Setup\ntext=Yes on an OK box\nanswer=1\n\n"
            "flags=0x104\ncaption=Veskar Setup\ntext=Out of answers\nanswer=7\n\n");
}

}  // namespace
