/*
 * Stamps lines with UTC time and writes them to a file or standard output, with one mutex guarding
 * path and handle so a reopen cannot close the file in mid-write.
 */
#include "master_log.h"

#include <ctime>

namespace tovrel::mastersrv {

MasterLog::~MasterLog() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
}

bool MasterLog::Open(const std::string& path) {
  {
    // Released before Reopen, which locks the same non-recursive mutex and would otherwise
    // deadlock.
    std::lock_guard<std::mutex> hold(mutex_);
    path_ = path;
  }
  return Reopen();
}

bool MasterLog::Reopen() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (path_.empty()) {
    file_ = stdout;
    return true;
  }
  FILE* f = std::fopen(path_.c_str(), "a");
  if (f == nullptr) return false;  // keep writing to the old file
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  file_ = f;
  return true;
}

void MasterLog::Line(const std::string& line) { Lines({line}); }

void MasterLog::Lines(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::lock_guard<std::mutex> hold(mutex_);
  // Lines are dropped silently until a first Open or Reopen has succeeded.
  if (file_ == nullptr) return;
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &now);
#else
  gmtime_r(&now, &utc);
#endif
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &utc);
  for (const std::string& line : lines) std::fprintf(file_, "%s %s\n", stamp, line.c_str());
  std::fflush(file_);
}

}  // namespace tovrel::mastersrv
