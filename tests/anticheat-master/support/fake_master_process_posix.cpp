// Linux half of the fake-master launcher: posix_spawn and waitpid.
#include "fake_master_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <string>

// Starts the program with posix_spawn, handing on this process's environment, and keeps its pid in
// handle_ for Reap. The program is looked up relative to the running test binary, so the working
// directory does not matter.
extern char** environ;

namespace tovrel::master::testing {

std::string MakeUnixTempDir() {
  static std::atomic<int> counter{0};
  // The pid keeps test processes running side by side apart, the counter the folders within one
  // process.
  const std::string dir = "/tmp/tovrel-master-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::string LocalPath(const std::string& unixPath) { return unixPath; }

std::string FakeMasterProgram() {
  char self[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for the one added below.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "";
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.find_last_of('/'));      // out/host/tests
  dir = dir.substr(0, dir.find_last_of('/'));      // out/host
  const std::string program = dir + "/tovrel-fake-master";
  return access(program.c_str(), X_OK) == 0 ? program : "";
}

void SleepMs(unsigned ms) { usleep(ms * 1000u); }

bool FakeMasterProcess::Launch(const std::vector<std::string>& argv, std::string* error) {
  std::vector<char*> raw;
  for (const std::string& a : argv) raw.push_back(const_cast<char*>(a.c_str()));
  // The argument array must end in a null pointer; its strings still belong to argv.
  raw.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) {
    *error = "posix_spawn failed";
    return false;
  }
  handle_ = pid;
  return true;
}

void FakeMasterProcess::Reap() {
  const pid_t pid = static_cast<pid_t>(handle_);
  // Polls for about two seconds before resorting to SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  // This blocking wait collects the killed child, which would otherwise remain a zombie.
  waitpid(pid, nullptr, 0);
}

}  // namespace tovrel::master::testing
