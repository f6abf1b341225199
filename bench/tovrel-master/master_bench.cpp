// 500 simulated modules against a tovrel-master in a child process, on loopback. Each module runs
// whole exchanges back to back (connect, ask, read the answer to its end, reconnect). The run is
// bounded in exchanges and in time. Reported: completed exchanges per second, the server's
// peak resident memory (VmHWM) and the CPU time it spent per exchange (on a machine where the
// simulated modules share the server's cores they bound the rate; the CPU per exchange tells
// what the server itself could serve on its own cores).
//
// The report store: the same data exchanges while game servers send a steady 5000 detection
// reports per second, with no store (reports only logged), SQLite and PostgreSQL (a server
// started here), taking turns in one run; and how fast each store takes reports that arrive as
// fast as the master can read them.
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

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "master_server.h"
#include "postgres_server.h"
#include "report_queue.h"
#include "report_store.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/detection_report.h"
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
  // Where the child master stores reports: "" none, "sqlite" the data folder, else a PostgreSQL URL.
  // `threads`: event loops (0: one per core).
  explicit ChildMaster(const std::string& store = "", size_t threads = 0) {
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
      options.scramble = tovrel::master::kReportScrambleByte;
      options.threads = threads;
      // Every simulated module and game server connects from loopback: the per-address limits are
      // wide, but reports still pass the gate as in a real master.
      options.maxPerAddress = options.maxConnections;
      ReportGateOptions gateOptions;
      gateOptions.perMinute = 100000000;
      ReportGate gate(gateOptions);
      options.reportGate = &gate;
      const std::string folder = folder_;
      std::unique_ptr<ReportQueue> queue;
      if (!store.empty()) {
        queue = std::make_unique<ReportQueue>(MakeReportStore(store == "sqlite" ? "" : store, folder),
                                              kDefaultReportQueueBound, log);
        options.reports = queue.get();
      }
      MasterServer server(options, [folder](std::shared_ptr<const MasterCatalog>* c, std::string* e) {
        uint8_t key[tovrel::crypto::kP256PublicKeySize];
        tovrel::crypto::ParsePublicKeyHex(tovrel::master::kUpdatePublicKeyHex, key);
        return LoadCatalog(folder, key, c, e);
      }, log);
      std::string e;
      if (!server.Start(&e)) _exit(3);
      if (queue) queue->Start();
      const int status = server.Run();
      if (queue) queue->Stop(std::chrono::seconds(0));
      _exit(status);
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
  const std::string& Folder() const { return folder_; }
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
  // CPU seconds (user + system) the server process has used so far.
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');  // the command name may hold spaces
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::atof(field.c_str());  // fields 14 and 15: utime, stime
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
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

// Game servers reporting: connections of 128 reports each (the most one may carry), `perSecond`
// reports a second in steps of 64 (0: as fast as the master reads them), on a thread of its own.
class Reporters {
 public:
  Reporters(uint16_t port, int connections, double perSecond) {
    for (int i = 0; i < connections; ++i) {
      threads_.emplace_back([this, port, perSecond, connections, i] { Run(port, perSecond / connections, i); });
    }
  }
  ~Reporters() { Stop(); }
  void Stop() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  size_t Sent() const { return sent_; }

 private:
  void Run(uint16_t port, double perSecond, int index) {
    std::vector<uint8_t> stream;
    for (int r = 0; r < 128; ++r) {
      const std::string name = "player" + std::to_string(index * 128 + r);
      tovrel::master::DetectionReport report;
      report.localPortNet = htons(27015);
      report.detection = 7;
      report.playerAddressNet = htonl(0xC6336400u + static_cast<uint32_t>(r));
      report.playerPortNet = htons(2304);
      report.name = name.c_str();
      uint8_t bytes[tovrel::master::kDetectionReportSize];
      tovrel::master::BuildDetectionReport(report, tovrel::master::kReportScrambleByte, bytes);
      stream.insert(stream.end(), bytes, bytes + sizeof bytes);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto step = std::chrono::duration<double>(perSecond > 0 ? 64 / perSecond : 0);
    auto next = std::chrono::steady_clock::now();
    while (!stop_) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        continue;
      }
      for (size_t half = 0; half < 2 && !stop_; ++half) {
        if (perSecond > 0) {
          next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
          std::this_thread::sleep_until(next);
        }
        const size_t size = stream.size() / 2;
        if (send(fd, stream.data() + half * size, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size)) sent_ += 64;
      }
      shutdown(fd, SHUT_WR);  // as a module does: the master reads to the end and closes
      char ignored;
      recv(fd, &ignored, 1, 0);
      close(fd);
    }
  }

  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0};
};

size_t StoredReports(const std::string& storeName, const std::string& folder) {
  auto store = MakeReportStore(storeName == "sqlite" ? "" : storeName, folder);
  size_t n = 0;
  std::string error;
  store->Query(ReportFilter{}, [&n](const ReportRecord&) { ++n; }, &error);
  return n;
}

// The PostgreSQL server of the whole run, started on first use; null when it cannot run here.
tovrel::mastersrv::testing::PostgresServer* Postgres(std::string* why) {
  static tovrel::mastersrv::testing::PostgresServer server;
  static std::string failure;
  static const bool started = server.Create(&failure);
  *why = failure;
  return started ? &server : nullptr;
}

// A master storing reports in store `kind` (0 none, 1 SQLite, 2 PostgreSQL: a fresh database);
// null, with the benchmark skipped, when it cannot run.
std::unique_ptr<ChildMaster> MasterWithStore(benchmark::State& state, int64_t kind, std::string* storeName) {
  *storeName = kind == 0 ? "" : "sqlite";
  if (kind == 2) {
    std::string why;
    auto* postgres = Postgres(&why);
    *storeName = postgres != nullptr ? postgres->NewDatabase() : "";
    if (storeName->empty()) {
      state.SkipWithError(why.empty() ? "createdb failed" : why.c_str());
      return nullptr;
    }
  }
  auto master = std::make_unique<ChildMaster>(*storeName);
  if (master->Port() == 0) {
    state.SkipWithError("master did not start");
    return nullptr;
  }
  return master;
}

const char* StoreName(int64_t kind) { return kind == 0 ? "none" : kind == 1 ? "sqlite" : "postgresql"; }

// The machine is shared, so masters compared in one run take turns: the data exchanges of 500
// modules run against each in one-second slices, six rounds, with `reportsPerSecond` detection
// reports beside (0: none), and each rate is taken over its own slices, so load that drifts
// during the run hits all alike.
struct Turns {
  std::vector<size_t> exchanges;
  std::vector<double> seconds;
  size_t reportsSent = 0;
  size_t errors = 0;
  double Rate(size_t i) const { return static_cast<double>(exchanges[i]) / seconds[i]; }
  double Total() const {
    double total = 0;
    for (double s : seconds) total += s;
    return total;
  }
};

Turns TakeTurns(const std::vector<const ChildMaster*>& masters, double reportsPerSecond) {
  constexpr int kRounds = 6;
  const Scenario slice{kDataExchange.parts, SIZE_MAX, 1.0};
  Turns turns;
  turns.exchanges.assign(masters.size(), 0);
  turns.seconds.assign(masters.size(), 0);
  for (int round = 0; round < kRounds; ++round) {
    for (size_t k = 0; k < masters.size(); ++k) {
      std::unique_ptr<Reporters> reporters;
      if (reportsPerSecond > 0) reporters = std::make_unique<Reporters>(masters[k]->Port(), 4, reportsPerSecond);
      Swarm swarm(masters[k]->Port(), slice);
      double s = 0;
      turns.exchanges[k] += swarm.Run(&s);
      turns.seconds[k] += s;
      turns.errors += swarm.Errors();
      if (reporters) {
        reporters->Stop();
        turns.reportsSent += reporters->Sent();
      }
    }
  }
  return turns;
}

// One event loop (the master before it ran one per core) against one loop per core.
void BM_DataExchanges500LoopsTakingTurns(benchmark::State& state) {
  for (auto _ : state) {
    ChildMaster oneLoop("", 1);
    ChildMaster perCore("", 0);
    if (oneLoop.Port() == 0 || perCore.Port() == 0) {
      state.SkipWithError("master did not start");
      return;
    }
    const double cpuBefore[] = {oneLoop.CpuSeconds(), perCore.CpuSeconds()};
    const Turns turns = TakeTurns({&oneLoop, &perCore}, 0);
    state.SetIterationTime(turns.Total());
    const double cpu[] = {oneLoop.CpuSeconds() - cpuBefore[0], perCore.CpuSeconds() - cpuBefore[1]};
    state.counters["server_cpu_us_per_exchange_one_loop"] = 1e6 * cpu[0] / static_cast<double>(turns.exchanges[0]);
    state.counters["server_cpu_us_per_exchange_per_core"] = 1e6 * cpu[1] / static_cast<double>(turns.exchanges[1]);
    state.counters["exchanges_per_s_one_loop"] = turns.Rate(0);
    state.counters["exchanges_per_s_per_core"] = turns.Rate(1);
    state.counters["per_core_vs_one_loop"] = turns.Rate(1) / turns.Rate(0);
    state.counters["server_peak_kB_one_loop"] = oneLoop.PeakKb();
    state.counters["server_peak_kB_per_core"] = perCore.PeakKb();
    state.counters["errors"] = static_cast<double>(turns.errors);
  }
}

// Beside 5000 reports/s: no store (reports only logged), SQLite and PostgreSQL.
// <store>_vs_none is the exchange rate against the master without a store.
void BM_DataExchangesWithReports500(benchmark::State& state) {
  constexpr int kStores = 3;
  for (auto _ : state) {
    std::unique_ptr<ChildMaster> masters[kStores];
    std::string specs[kStores];
    for (int k = 0; k < kStores; ++k) {
      masters[k] = MasterWithStore(state, k, &specs[k]);
      if (!masters[k]) return;
    }
    const Turns turns = TakeTurns({masters[0].get(), masters[1].get(), masters[2].get()}, 5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the writers' last batches
    for (int k = 0; k < kStores; ++k) {
      const std::string name = StoreName(k);
      state.counters["exchanges_per_s_" + name] = turns.Rate(k);
      state.counters["server_peak_kB_" + name] = masters[k]->PeakKb();
      if (k == 0) continue;
      state.counters[name + "_vs_none"] = turns.Rate(k) / turns.Rate(0);
      state.counters["reports_stored_per_s_" + name] =
          static_cast<double>(StoredReports(specs[k], masters[k]->Folder())) / turns.seconds[k];
    }
    state.SetIterationTime(turns.Total());
    state.counters["reports_sent_per_s"] = static_cast<double>(turns.reportsSent) / turns.Total();
    state.counters["errors"] = static_cast<double>(turns.errors);
  }
}

// Reports as fast as 8 game-server connections at a time can send them, for 3 s; stored rows per
// second. state.range(0): 1 SQLite, 2 PostgreSQL.
void BM_ReportsStored(benchmark::State& state) {
  std::string storeName;
  for (auto _ : state) {
    const std::unique_ptr<ChildMaster> started = MasterWithStore(state, state.range(0), &storeName);
    if (!started) return;
    const ChildMaster& master = *started;
    const auto start = std::chrono::steady_clock::now();
    Reporters reporters(master.Port(), 8, 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const size_t stored = StoredReports(storeName, master.Folder());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    reporters.Stop();
    state.SetIterationTime(seconds);
    state.SetLabel(StoreName(state.range(0)));
    state.counters["reports_sent_per_s"] = static_cast<double>(reporters.Sent()) / seconds;
    state.counters["reports_stored_per_s"] = static_cast<double>(stored) / seconds;
    state.counters["server_peak_kB"] = master.PeakKb();
  }
}

void RunScenario(benchmark::State& state, const Scenario& scenario) {
  for (auto _ : state) {
    ChildMaster master;
    if (master.Port() == 0) {
      state.SkipWithError(master.Error().empty() ? "master did not start" : master.Error().c_str());
      return;
    }
    Swarm swarm(master.Port(), scenario);
    double seconds = 0;
    const double cpuBefore = master.CpuSeconds();
    const size_t exchanges = swarm.Run(&seconds);
    const double cpu = master.CpuSeconds() - cpuBefore;
    state.SetIterationTime(seconds);
    state.counters["modules"] = kModules;
    state.counters["exchanges"] = static_cast<double>(exchanges);
    state.counters["exchanges_per_s"] = static_cast<double>(exchanges) / seconds;
    state.counters["errors"] = static_cast<double>(swarm.Errors());
    state.counters["server_peak_kB"] = master.PeakKb();
    // What the master itself spends per exchange: its capacity where the modules do not share
    // its cores (on this machine they do, and they bound the rate above).
    if (exchanges > 0) state.counters["server_cpu_us_per_exchange"] = 1e6 * cpu / static_cast<double>(exchanges);
  }
}

void BM_DataExchanges500(benchmark::State& state) { RunScenario(state, kDataExchange); }
void BM_UpdateDownloads500(benchmark::State& state) { RunScenario(state, kUpdateDownload); }

BENCHMARK(BM_DataExchanges500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateDownloads500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataExchanges500LoopsTakingTurns)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataExchangesWithReports500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportsStored)->DenseRange(1, 2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
