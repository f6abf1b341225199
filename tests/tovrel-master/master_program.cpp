/*
 * Runs the master as a child process and talks to it through files, signals and sockets. The
 * constructor forks, then polls the port file until the child has written its port or has exited.
 * Log reads go to the file the child writes, so text may appear late and LogHas waits for it. Stop
 * ends the child and keeps its status.
 */
#include "master_program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "tovrel/master/detection_report.h"

namespace tovrel::mastersrv::testing {

std::string ProgramPath() {
#ifdef TOVREL_MASTER_PROGRAM
  return TOVREL_MASTER_PROGRAM;  // the build under ThreadSanitizer starts its own
#endif
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/')) + "/../tovrel-master";  // out/host/tests -> out/host
}

MasterProgram::MasterProgram(const TempFolder& data, std::vector<std::string> extra, const std::string& name)
    : log_(data.Path() + "/" + name + ".log") {
  const std::string portFile = data.Path() + "/" + name + ".port";
  std::remove(portFile.c_str());  // left by an earlier master in the same folder
  // Built before the fork, so the child only has to collect pointers into its own copy of these
  // strings.
  std::vector<std::string> args{ProgramPath(), "--data", data.Path(), "--bind", "127.0.0.1", "--port", "0",
                                "--port-file", portFile, "--log", log_, "--scramble", std::to_string(kScramble)};
  args.insert(args.end(), extra.begin(), extra.end());
  pid_ = fork();
  if (pid_ == 0) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit leaves without running the exit handlers inherited from
    // the test process.
    _exit(127);
  }
  // 250 rounds of 20 ms give the child about five seconds to write its port.
  for (int i = 0; i < 250 && port_ == 0; ++i) {
    std::ifstream in(portFile);
    if (in >> port_) break;
    // This call has already reaped the child, so pid_ is cleared to keep Stop from signalling or
    // waiting for it again.
    if (waitpid(pid_, &status_, WNOHANG) == pid_) {  // refused to start
      pid_ = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// May be called repeatedly: once the child is reaped, later calls, including the destructor's,
// return the stored status.
int MasterProgram::Stop() {
  if (pid_ <= 0) return status_;
  kill(pid_, SIGTERM);
  waitpid(pid_, &status_, 0);
  pid_ = -1;
  return status_;
}

std::string MasterProgram::Log() const {
  std::ifstream in(log_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool MasterProgram::LogHas(const std::string& text, int seconds) const {
  // Fifty looks a second, each rereading the whole log; with zero seconds it never looks and
  // returns false.
  for (int i = 0; i < seconds * 50; ++i) {
    if (Log().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void SendReports(uint16_t port, const std::vector<std::string>& names, uint16_t detection, const std::string& source) {
  const int fd = ConnectLoopback(port, source);
  std::vector<uint8_t> stream;
  for (size_t i = 0; i < names.size(); ++i) {
    master::DetectionReport report;
    report.localPortNet = htons(27015);
    report.detection = detection;
    report.playerAddressNet = htonl(0xC6336400u + static_cast<uint32_t>(i % 200));  // 198.51.100.x
    report.playerPortNet = htons(2304);
    report.name = names[i].c_str();
    uint8_t bytes[master::kDetectionReportSize];
    master::BuildDetectionReport(report, kScramble, bytes);
    stream.insert(stream.end(), bytes, bytes + sizeof bytes);
  }
  // A master that refuses the reports may close before it has read them all.
  send(fd, stream.data(), stream.size(), MSG_NOSIGNAL);
  // Closes only the sending side, so the master sees the end of the reports while the recv below
  // can still wait for its close.
  shutdown(fd, SHUT_WR);
  char ignored;
  recv(fd, &ignored, 1, 0);  // the master closes once it has read them all
  close(fd);
}

std::vector<std::string> Names(const std::string& prefix, int from, int count) {
  std::vector<std::string> names;
  // Names("p", 0, 3) gives p0, p1, p2; a count of zero gives an empty list.
  for (int i = from; i < from + count; ++i) names.push_back(prefix + std::to_string(i));
  return names;
}

}  // namespace tovrel::mastersrv::testing
