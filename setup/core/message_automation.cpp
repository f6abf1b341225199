/*
 * Answers the setup's message boxes from a prepared list and can append each one to a transcript.
 * The answer string is parsed once into a queue; the handler then takes one entry per message,
 * swaps an answer the box cannot give for its default, writes the record and returns the button
 * id. An answer is used up even when it does not fit the box.
 */
#include "message_automation.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>

#include "text_encoding.h"

namespace {

std::string Escape(const std::wstring& text) {
  std::string out;
  for (char c : WideToUtf8(text)) {
    // The backslash is doubled so that a literal "\n" in a text differs from an escaped line feed:
    // "C:\new" is written as "C:\\new".
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out.push_back(c);
  }
  return out;
}

std::deque<int> ParseAnswers(const std::string& answers) {
  std::deque<int> out;
  size_t start = 0;
  // The `<=` lets an empty string or a trailing comma run one last round, whose empty word adds
  // nothing.
  while (start <= answers.size()) {
    size_t end = answers.find(',', start);
    if (end == std::string::npos) end = answers.size();
    // Blanks are not trimmed: in "yes, no" the second word is " no", which is unknown and so
    // stands for the default.
    std::string word = answers.substr(start, end - start);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "yes") out.push_back(SetupBox::kIdYes);
    else if (word == "no") out.push_back(SetupBox::kIdNo);
    else if (word == "ok") out.push_back(SetupBox::kIdOk);
    else if (word == "cancel") out.push_back(SetupBox::kIdCancel);
    else if (!word.empty()) out.push_back(0);  // unknown word: take the default for this box
    start = end + 1;
  }
  return out;
}

// Whether a box with these style bits has the button.
bool BoxHasButton(unsigned flags, int id) {
  // The low four bits of the flags select the button set. Anything but a yes/no box is treated as
  // having OK only, so "cancel" always ends in the default.
  if ((flags & 0xF) == SetupBox::kYesNo) return id == SetupBox::kIdYes || id == SetupBox::kIdNo;
  return id == SetupBox::kIdOk;
}

}  // namespace

std::string FormatMessageRecord(const SetupMessage& message, int answer) {
  char flags[32];
  std::snprintf(flags, sizeof flags, "flags=0x%x\n", message.flags);
  return std::string(flags) + "caption=" + Escape(message.caption) + "\ntext=" + Escape(message.text) +
         "\nanswer=" + std::to_string(answer) + "\n\n";
}

SetupMessageHandler MakeMessageAutomation(const std::string& transcriptPath, const std::string& answers) {
  // A std::function can be copied, and the shared pointer makes its copies draw from one queue, so
  // no answer is given twice.
  auto queue = std::make_shared<std::deque<int>>(ParseAnswers(answers));
  return [transcriptPath, queue](const SetupMessage& message) {
    int answer = 0;
    if (!queue->empty()) {
      answer = queue->front();
      queue->pop_front();
    }
    // Also covers an exhausted list, where `answer` is still 0.
    if (!BoxHasButton(message.flags, answer)) answer = DefaultSetupMessageAnswer(message.flags);
    if (!transcriptPath.empty()) {
      // Opened and closed for each message, so earlier records are already in the file if the run
      // stops. Binary mode keeps the line ends as LF. If the file cannot be opened, the box is
      // still answered.
      if (FILE* file = std::fopen(transcriptPath.c_str(), "ab")) {
        const std::string record = FormatMessageRecord(message, answer);
        std::fwrite(record.data(), 1, record.size(), file);
        std::fclose(file);
      }
    }
    return answer;
  };
}

bool InstallMessageAutomationFromEnvironment() {
#ifdef KIT_TEST_HOOKS
  const char* log = std::getenv(kMessageLogVariable);
  const char* answers = std::getenv(kMessageAnswersVariable);
  if (!log && !answers) return false;
  // One variable is enough: without a log path nothing is recorded, and without answers each box
  // gets its default.
  SetSetupMessageHandler(MakeMessageAutomation(log ? log : "", answers ? answers : ""));
  return true;
#else
  return false;
#endif
}
