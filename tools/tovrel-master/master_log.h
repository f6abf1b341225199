// The master's log: one time-stamped line per event, to a file (reopened on SIGHUP, so it can be
// rotated) or to standard output. Safe to use from several threads; lines never interleave.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace tovrel::mastersrv {

class MasterLog {
 public:
  MasterLog() = default;
  ~MasterLog();
  MasterLog(const MasterLog&) = delete;
  MasterLog& operator=(const MasterLog&) = delete;

  // Empty path: standard output. False when the file cannot be opened for appending.
  bool Open(const std::string& path);
  bool Reopen();
  // Writes "YYYY-MM-DD hh:mm:ss line" (UTC) and flushes it.
  void Line(const std::string& line);
  // The same for each line in order, with one flush for them all.
  void Lines(const std::vector<std::string>& lines);

 private:
  std::mutex mutex_;
  std::string path_;
  FILE* file_ = nullptr;
};

}  // namespace tovrel::mastersrv
