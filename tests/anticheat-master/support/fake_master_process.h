// Starts tools' tovrel-fake-master (a Linux program, also from wine64 tests: wine starts Unix
// programs) and stops it through a quit file. Paths given to the fake master are Unix paths;
// LocalPath() turns them into paths this test process can open.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovrel::master::testing {

// A fresh Unix folder for one test, e.g. /tmp/tovrel-master-test-123-4.
std::string MakeUnixTempDir();
// The path under which this process opens a Unix path ("Z:\\..." on Windows).
std::string LocalPath(const std::string& unixPath);
// The fake master program, or "" when it has not been built.
std::string FakeMasterProgram();
bool FileExists(const std::string& localPath);
std::vector<uint8_t> ReadFileBytes(const std::string& localPath);
bool WriteFileBytes(const std::string& localPath, const std::vector<uint8_t>& bytes);
void SleepMs(unsigned ms);

class FakeMasterProcess {
 public:
  ~FakeMasterProcess() { Stop(); }
  // Asks it to leave (quit file) and waits for it; harmless when it is not running.
  void Stop();
  // Runs the fake master with `args` plus its port, report-log, event-log and quit files in
  // `unixDir`; waits until it listens.
  bool Start(const std::string& unixDir, const std::vector<std::string>& args, std::string* error);
  uint16_t Port() const { return port_; }
  // Lines of the report log so far.
  std::vector<std::string> Reports() const;
  std::vector<std::string> Events() const;

 private:
  bool Launch(const std::vector<std::string>& argv, std::string* error);  // platform part
  void Reap();                                                              // platform part

  std::string dir_;
  uint16_t port_ = 0;
  long long handle_ = 0;
};

}  // namespace tovrel::master::testing
