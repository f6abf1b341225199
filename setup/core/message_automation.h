// Unattended runs: routes the setup's message box to a transcript file and answers it from a
// list, so that scripts can drive Setup.exe and check what it would have shown.
//
//   SETUP_MESSAGE_LOG=<file>        every message is appended to <file> (UTF-8, see below)
//   SETUP_MESSAGE_ANSWERS=yes,no,ok answers in order (yes, no, ok, cancel); once they run out,
//                                   or for an answer the box cannot give, the box's default button
//
// Transcript record per message, lines ending in LF, texts with CR, LF and '\' escaped as \r \n \\:
//   flags=0x<hex>
//   caption=<caption>
//   text=<text>
//   answer=<button id>
//   <empty line>
#pragma once

#include <string>

#include "setup_message.h"

constexpr char kMessageLogVariable[] = "SETUP_MESSAGE_LOG";
constexpr char kMessageAnswersVariable[] = "SETUP_MESSAGE_ANSWERS";

// A recording answerer for the given transcript path (empty: none) and answer list.
SetupMessageHandler MakeMessageAutomation(const std::string& transcriptPath, const std::string& answers);

// Installs the answerer when either variable is set in the environment; true when it did.
// Only test builds (CMake option KIT_TEST_HOOKS) read the variables; elsewhere this does nothing
// and is false: Setup.exe and Uninstall.exe run elevated, and the user's own programs could
// otherwise point the transcript at any file and answer the questions themselves.
bool InstallMessageAutomationFromEnvironment();

// One transcript record as written to the file.
std::string FormatMessageRecord(const SetupMessage& message, int answer);
