// Windows half of the fake-master launcher: wine starts the Linux program through
// CreateProcess; it leaves by itself once the quit file appears.
#include "fake_master_process.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace tovrel::master::testing {

std::string MakeUnixTempDir() {
  static std::atomic<int> counter{0};
  const std::string dir = "/tmp/tovrel-master-wtest-" + std::to_string(GetCurrentProcessId()) + "-" +
                          std::to_string(GetTickCount()) + "-" + std::to_string(++counter);
  CreateDirectoryA(LocalPath(dir).c_str(), nullptr);
  return dir;
}

std::string LocalPath(const std::string& unixPath) {
  std::string out = "Z:" + unixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string FakeMasterProgram() {
  char self[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  std::string dir(self, n);
  for (int i = 0; i < 3; ++i) dir = dir.substr(0, dir.find_last_of('\\'));  // out
  const std::string program = dir + "\\host\\tovrel-fake-master";
  return GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES ? "" : program;
}

void SleepMs(unsigned ms) { Sleep(ms); }

bool FakeMasterProcess::Launch(const std::vector<std::string>& argv, std::string* error) {
  std::string commandLine;
  for (const std::string& a : argv) {
    if (!commandLine.empty()) commandLine += ' ';
    commandLine += '"' + a + '"';
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    *error = "CreateProcess failed for " + argv[0];
    return false;
  }
  // The handles stay open for the program's life: closed at once, their numbers are reused
  // (by sockets), and under wine64 such a reused handle was found closed once the Unix child
  // had ended.
  return true;
}

// The quit file ends it; give it a moment so the next test starts clean.
void FakeMasterProcess::Reap() { Sleep(150); }

}  // namespace tovrel::master::testing
