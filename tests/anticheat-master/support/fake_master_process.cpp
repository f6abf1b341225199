// The portable half of the fake-master launcher.
#include "fake_master_process.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tovrel::master::testing {

// Runs a separate program in a folder and talks to it through files there. Start builds the
// command line, calls Launch, then polls the port file until it holds a port. Reports and Events
// read the program's log files afresh on each call. Stop writes the quit file and calls Reap; an
// empty dir_ means there is nothing to stop, so a second Stop returns at once.
bool FileExists(const std::string& localPath) {
  std::ifstream in(localPath, std::ios::binary);
  return static_cast<bool>(in);
}

std::vector<uint8_t> ReadFileBytes(const std::string& localPath) {
  std::ifstream in(localPath, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteFileBytes(const std::string& localPath, const std::vector<uint8_t>& bytes) {
  std::ofstream out(localPath, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

static std::vector<std::string> Lines(const std::string& localPath) {
  std::ifstream in(localPath);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void FakeMasterProcess::Stop() {
  if (dir_.empty()) return;
  // The quit file has to be there before Reap, which gives the program time to notice it and
  // leave.
  WriteFileBytes(LocalPath(dir_ + "/quit"), {});
  Reap();
  dir_.clear();
}

bool FakeMasterProcess::Start(const std::string& unixDir, const std::vector<std::string>& args,
                              std::string* error) {
  const std::string program = FakeMasterProgram();
  if (program.empty()) {
    *error = "tovrel-fake-master has not been built (out/host/tovrel-fake-master)";
    return false;
  }
  dir_ = unixDir;
  std::vector<std::string> argv = {program, "--port-file", dir_ + "/port", "--report-log", dir_ + "/reports",
                                   "--event-log", dir_ + "/events", "--quit-file", dir_ + "/quit",
                                   "--lifetime", "60"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!Launch(argv, error)) {
    // Nothing was started, so dir_ goes back to empty and Stop will not try to reap.
    dir_.clear();
    return false;
  }
  const std::string portFile = LocalPath(dir_ + "/port");
  // 500 tries with 20 ms between them give the program about ten seconds.
  for (int i = 0; i < 500; ++i) {
    std::ifstream in(portFile);
    unsigned port = 0;
    // A port file that is absent, empty or holds 0 means not ready yet.
    if (in >> port && port != 0) {
      port_ = static_cast<uint16_t>(port);
      return true;
    }
    SleepMs(20);
  }
  *error = "the fake master did not start listening; events: ";
  // dir_ stays set here: the program may still be running, and Stop or the destructor has to end
  // it.
  for (const std::string& line : Events()) *error += line + "; ";
  return false;
}

std::vector<std::string> FakeMasterProcess::Reports() const { return Lines(LocalPath(dir_ + "/reports")); }
std::vector<std::string> FakeMasterProcess::Events() const { return Lines(LocalPath(dir_ + "/events")); }

}  // namespace tovrel::master::testing
