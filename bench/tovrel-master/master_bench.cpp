// 500 simulated modules against a tovrel-master in a child process, on loopback. Each module runs
// whole exchanges back to back (connect, ask, read the answer to its end, reconnect). The run is
// bounded in exchanges and in time. Reported: completed exchanges per second and the server's
// peak resident memory (VmHWM).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "master_server.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"
#include "update_signer.h"

namespace {

using namespace tovrel::mastersrv;

constexpr int kModules = 500;
constexpr size_t kUpdateSize = 1024 * 1024;

struct Part {
  std::vector<uint8_t> send;
  size_t answer;  // bytes to read before the next part; 0 = read until the master closes
};
struct Scenario {
  std::vector<Part> parts;
  size_t maxExchanges;
  double maxSeconds;
};

// The server module's data exchange: 0,0 -> version; 1,0 -> client version; 2 -> data.
// A client module's update: 1,0 -> version; 0 -> 4-byte size and the 1 MB file.
const Scenario kDataExchange{{{{0, 0}, 4}, {{1, 0}, 4}, {{2}, 0}}, 20000, 3.0};
const Scenario kUpdateDownload{{{{1, 0}, 4}, {{0}, 0}}, 3000, 5.0};

// The development signing key, copied beside this program by the build: the benchmark runs from
// the build output alone, whether or not the source tree is still there.
std::string DevKeyBesideProgram() {
  std::error_code ignored;
  return (std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() / "dev_update_key.pem").string();
}

class ChildMaster {
 public:
  ChildMaster() {
    char pattern[] = "/tmp/tovrel-master-bench.XXXXXX";
    folder_ = ::mkdtemp(pattern);
    std::vector<uint8_t> signedFile;
    if (!SignUpdate(std::vector<uint8_t>(kUpdateSize, 0x5A), {tovrel::crypto::kUpdateKindClient, 131},
                    DevKeyBesideProgram(), &signedFile, &error_)) {
      return;
    }
    std::ofstream(folder_ + "/client.dll", std::ios::binary)
        .write(reinterpret_cast<const char*>(signedFile.data()), static_cast<std::streamsize>(signedFile.size()));
    std::ofstream(folder_ + "/master.cfg")
        << "server_version=69\nclient_version=131\nclient_update=client.dll\n"
           "server_message=Welcome\nclient_message=Play fair\n"
           "check=0010000000400000004433221100000000000000000000000000000000\n"
           "detection=07000500000000000400000061696d21\n";
    const std::string portFile = folder_ + "/port";
    pid_ = fork();
    if (pid_ == 0) {
      MasterLog log;
      log.Open("/dev/null");
      MasterServerOptions options;
      options.bind = "127.0.0.1";
      options.port = 0;
      options.portFile = portFile;
      const std::string folder = folder_;
      MasterServer server(options, [folder](std::shared_ptr<const MasterCatalog>* c, std::string* e) {
        uint8_t key[tovrel::crypto::kP256PublicKeySize];
        tovrel::crypto::ParsePublicKeyHex(tovrel::master::kUpdatePublicKeyHex, key);
        return LoadCatalog(folder, key, c, e);
      }, log);
      std::string e;
      _exit(server.Start(&e) ? server.Run() : 3);
    }
    for (int i = 0; i < 300 && port_ == 0; ++i) {
      std::ifstream in(portFile);
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~ChildMaster() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  uint16_t Port() const { return port_; }
  // Why the master could not be set up ("" when it could).
  const std::string& Error() const { return error_; }
  // Peak resident set of the server process in kB.
  double PeakKb() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6);
    }
    return 0;
  }

 private:
  std::string folder_;
  std::string error_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

struct Module {
  int fd = -1;
  size_t part = 0;      // the part whose answer is being read
  size_t awaiting = 0;  // answer bytes still wanted (0: read to the end)
};

class Swarm {
 public:
  Swarm(uint16_t port, const Scenario& scenario) : scenario_(scenario), epoll_(epoll_create1(0)) {
    address_.sin_family = AF_INET;
    address_.sin_port = htons(port);
    address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    modules_.resize(kModules);
  }
  ~Swarm() {
    for (Module& m : modules_) if (m.fd >= 0) close(m.fd);
    close(epoll_);
  }

  // Runs until the exchange or time bound; returns completed exchanges and their seconds.
  size_t Run(double* seconds) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kModules; ++i) Start(i);
    epoll_event events[256];
    for (;;) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (done_ >= scenario_.maxExchanges || elapsed >= scenario_.maxSeconds) {
        *seconds = elapsed;
        return done_;
      }
      const int n = epoll_wait(epoll_, events, 256, 100);
      for (int i = 0; i < n; ++i) Step(static_cast<int>(events[i].data.u32));
    }
  }
  size_t Errors() const { return errors_; }

 private:
  // Sends the next request part: the version query, or the request byte that follows an answer.
  void SendPart(Module& m) {
    const Part& part = scenario_.parts[m.part];
    send(m.fd, part.send.data(), part.send.size(), MSG_NOSIGNAL);
    m.awaiting = part.answer;
  }

  void Start(int index) {
    Module& m = modules_[index];
    m = Module{};
    m.fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;  // a module sends each request at once, as the modules' sockets do
    setsockopt(m.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(m.fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_) != 0) {
      ++errors_;
      close(m.fd);
      m.fd = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Start(index);
      return;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u32 = static_cast<uint32_t>(index);
    epoll_ctl(epoll_, EPOLL_CTL_ADD, m.fd, &ev);
    SendPart(m);
  }

  void Step(int index) {
    Module& m = modules_[index];
    uint8_t buffer[65536];
    const ssize_t n = recv(m.fd, buffer, m.awaiting > 0 ? m.awaiting : sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      if (m.awaiting != 0 || m.part + 1 != scenario_.parts.size()) ++errors_;
      else ++done_;
      close(m.fd);
      Start(index);
      return;
    }
    if (m.awaiting > 0) {
      m.awaiting -= static_cast<size_t>(n);
      if (m.awaiting == 0) {
        ++m.part;
        SendPart(m);
      }
    }
  }

  const Scenario& scenario_;
  int epoll_;
  sockaddr_in address_{};
  std::vector<Module> modules_;
  size_t done_ = 0;
  size_t errors_ = 0;
};

void RunScenario(benchmark::State& state, const Scenario& scenario) {
  for (auto _ : state) {
    ChildMaster master;
    if (master.Port() == 0) {
      state.SkipWithError(master.Error().empty() ? "master did not start" : master.Error().c_str());
      return;
    }
    Swarm swarm(master.Port(), scenario);
    double seconds = 0;
    const size_t exchanges = swarm.Run(&seconds);
    state.SetIterationTime(seconds);
    state.counters["modules"] = kModules;
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["exchanges_per_s"] = static_cast<double>(exchanges) / seconds;
    state.counters["errors"] = static_cast<double>(swarm.Errors());
    state.counters["server_peak_kB"] = master.PeakKb();
  }
}

void BM_DataExchanges500(benchmark::State& state) { RunScenario(state, kDataExchange); }
void BM_UpdateDownloads500(benchmark::State& state) { RunScenario(state, kUpdateDownload); }

BENCHMARK(BM_DataExchanges500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateDownloads500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
