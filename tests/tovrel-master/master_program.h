// The real tovrel-master program in a child process, for the tests that go through it (report
// stores, metrics, several masters): start, log, stop; and detection reports sent to it as a game
// server's module sends them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "master_fixture.h"

namespace tovrel::mastersrv::testing {

constexpr uint8_t kScramble = 0xA7;

// The program under test: out/host/tovrel-master, or the ThreadSanitizer build's own.
std::string ProgramPath();

// Started on 127.0.0.1 and a free port with the data folder `data`, stopped with SIGTERM. `name`
// names its log (NAME.log) and port file in the data folder, so several can share one folder.
class MasterProgram {
 public:
  MasterProgram(const TempFolder& data, std::vector<std::string> extra, const std::string& name = "master");
  ~MasterProgram() { Stop(); }
  MasterProgram(const MasterProgram&) = delete;
  MasterProgram& operator=(const MasterProgram&) = delete;
  // The exit status (as waitpid gives it).
  int Stop();
  // 0 when it refused to start.
  uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  std::string Log() const;
  bool LogHas(const std::string& text, int seconds = 10) const;

 private:
  std::string log_;
  pid_t pid_ = -1;
  int status_ = 0;
  uint16_t port_ = 0;
};

// One report connection, as a game server's module makes it: `names.size()` reports (at most
// 128), then the module closes. Player i is 198.51.100.(i % 200).
void SendReports(uint16_t port, const std::vector<std::string>& names, uint16_t detection = 7,
                 const std::string& source = "127.0.0.1");

// PREFIXfrom ... PREFIX(from+count-1)
std::vector<std::string> Names(const std::string& prefix, int from, int count);

}  // namespace tovrel::mastersrv::testing
