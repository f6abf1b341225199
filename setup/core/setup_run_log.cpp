/*
 * Appends time-stamped UTF-8 lines to one log file shared by the whole process. Each function
 * takes the same lock, so opening, writing and closing cannot overlap.
 */
#include "setup_run_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "text_encoding.h"

namespace {

struct RunLog {
  std::mutex lock;  // the copy thread and the GUI thread both write
  std::ofstream file;
};

RunLog& Log() {
  static RunLog log;
  return log;
}

}  // namespace

bool OpenSetupRunLog(const std::wstring& path) {
  RunLog& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  // Opening a stream that is already open fails, and is_open would then still report the old file.
  if (log.file.is_open()) log.file.close();
  log.file.open(std::filesystem::path(path), std::ios::binary | std::ios::app);
  return log.file.is_open();
}

bool SetupRunLogOpen() {
  RunLog& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  return log.file.is_open();
}

void SetupRunLogLine(const std::wstring& text) {
  RunLog& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  // Without an open log the line is dropped, so callers need not check first.
  if (!log.file.is_open()) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min, local.tm_sec);
  std::string line = WideToUtf8(text);
  // Going byte by byte cannot damage other characters: in UTF-8 their multi-byte sequences use
  // only values from 0x80 up.
  for (char& c : line) {
    if (c == '\r' || c == '\n') c = ' ';  // one entry, one line
  }
  log.file << stamp << line << "\r\n";
  // Flushed per line, so that entries already written survive if the installer crashes.
  log.file.flush();
}

void CloseSetupRunLog() {
  RunLog& log = Log();
  std::lock_guard<std::mutex> hold(log.lock);
  if (log.file.is_open()) log.file.close();
}

// Zero-padded, largest unit first, so names sort by time: hour 9, minute 5, second 7 gives
// "090507".
std::wstring DatedSetupRunLogName(int year, int month, int day, int hour, int minute, int second) {
  wchar_t name[64];
  std::swprintf(name, sizeof name / sizeof name[0], L"Setup-%04d%02d%02d-%02d%02d%02d.log", year, month, day, hour,
                minute, second);
  return name;
}
