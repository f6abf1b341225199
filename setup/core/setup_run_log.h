// The plain-text log of one run (/LOG): the start, the options, each step, each file copied,
// every message with its answer and the result. Lines are UTF-8, each with the time of day.
// Every part of the installer may write to it; nothing is written while no log is open.
#pragma once

#include <string>

// Opens (creates or appends to) the log; false when the file cannot be written.
bool OpenSetupRunLog(const std::wstring& path);
bool SetupRunLogOpen();
void SetupRunLogLine(const std::wstring& text);
void CloseSetupRunLog();

// The file name of a log asked for without one: "Setup-YYYYMMDD-HHMMSS.log".
std::wstring DatedSetupRunLogName(int year, int month, int day, int hour, int minute, int second);
