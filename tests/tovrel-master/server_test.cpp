// The event loop on real loopback sockets, with the master in a child process (it takes over
// SIGHUP and SIGTERM): concurrency, stalled peers, reloads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include "master_fixture.h"
#include "master_server.h"

namespace tovrel::mastersrv {
namespace {

using testing::DevPublicKey;
using testing::TempFolder;

using OptionsTweak = std::function<void(MasterServerOptions&)>;

class ForkedMaster {
 public:
  // `fileLimit`: the open-file limit the master starts with (soft, hard); 0 = inherited. Every
  // test connects from loopback: the per-address limit is as wide as the connection limit unless
  // `tweak` narrows it.
  ForkedMaster(const TempFolder& data, int timeoutSeconds, size_t maxConnections = 4096,
               rlimit fileLimit = rlimit{0, 0}, size_t threads = 0, const OptionsTweak& tweak = {})
      : data_(data) {
    const std::string portFile = data.Path() + "/port";
    log_ = data.Path() + "/master.log";
    pid_ = fork();
    if (pid_ == 0) {
      if (fileLimit.rlim_max != 0 && setrlimit(RLIMIT_NOFILE, &fileLimit) != 0) _exit(4);
      MasterLog log;
      log.Open(log_);
      MasterServerOptions options;
      options.bind = "127.0.0.1";
      options.port = 0;
      options.portFile = portFile;
      options.idleTimeoutMs = timeoutSeconds * 1000;
      options.scramble = 0xA7;
      options.maxConnections = maxConnections;
      options.threads = threads;
      options.maxPerAddress = maxConnections;
      if (tweak) tweak(options);
      const std::string folder = data.Path();
      MasterServer server(options, [folder](std::shared_ptr<const MasterCatalog>* c, std::string* e) {
        return LoadCatalog(folder, DevPublicKey(), c, e);
      }, log);
      std::string error;
      _exit(server.Start(&error) ? server.Run() : 3);
    }
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::ifstream in(portFile);
      if (!(in >> port_)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~ForkedMaster() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the master ended with status " << status;
  }
  uint16_t Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  void Signal(int sig) const { kill(pid_, sig); }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Waits until the log holds `text` (at most 5 s).
  bool LogHas(const std::string& text) const {
    for (int i = 0; i < 250; ++i) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  const TempFolder& data_;
  std::string log_;
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

int Connect(uint16_t port) { return testing::ConnectLoopback(port); }

// Reads until the peer closes (or `seconds` pass); returns everything read.
Bytes ReadToEnd(int fd, int seconds = 5) {
  Bytes out;
  uint8_t buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, seconds * 1000) <= 0) break;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

uint32_t Version(int fd, uint8_t kind) {
  const uint8_t query[] = {kind, 0};
  EXPECT_EQ(send(fd, query, 2, 0), 2);
  uint8_t v[4] = {};
  EXPECT_EQ(recv(fd, v, 4, MSG_WAITALL), 4);
  return v[0] | v[1] << 8 | v[2] << 16 | static_cast<uint32_t>(v[3]) << 24;
}

TEST(MasterServer, StalledModulesDoNotHoldUpOthers) {
  TempFolder data;
  const std::vector<uint8_t> update = testing::SignedModule(300000, 0x33, {crypto::kUpdateKindServer, 70});
  data.Write("server.dll", update);
  data.Write(kCatalogFileName, "server_version=70\nclient_version=130\nserver_update=server.dll\nserver_message=Hi\n");
  ForkedMaster master(data, 30);
  ASSERT_NE(master.Port(), 0);
  // Modules that stop half-way, and one that never reads its download.
  std::vector<int> stalled;
  for (int i = 0; i < 50; ++i) {
    stalled.push_back(Connect(master.Port()));
    const uint8_t half[] = {0};
    send(stalled.back(), half, 1, 0);
  }
  const int slowReader = Connect(master.Port());
  EXPECT_EQ(Version(slowReader, 0), 70u);
  const uint8_t request[] = {0};
  send(slowReader, request, 1, 0);

  for (int round = 0; round < 3; ++round) {
    const int fd = Connect(master.Port());
    EXPECT_EQ(Version(fd, 0), 70u);
    send(fd, request, 1, 0);
    const Bytes got = ReadToEnd(fd);
    ASSERT_EQ(got.size(), 4 + update.size());
    EXPECT_TRUE(std::equal(update.begin(), update.end(), got.begin() + 4));
    close(fd);
  }
  const Bytes slow = ReadToEnd(slowReader);
  EXPECT_EQ(slow.size(), 4 + update.size());  // the whole file, long after the others
  for (int fd : stalled) close(fd);
  close(slowReader);
}

TEST(MasterServer, DropsAStalledConnectionAfterTheTimeOut) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\nclient_version=130\n");
  ForkedMaster master(data, 1);
  ASSERT_NE(master.Port(), 0);
  const int fd = Connect(master.Port());
  const uint8_t half[] = {10, 1, 2};  // a report that never completes
  send(fd, half, sizeof half, 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadToEnd(fd, 10).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(master.LogHas("no progress for 1 s; dropped"));
  close(fd);
}

TEST(MasterServer, ConnectionsBeyondTheLimitAreClosedAndServiceGoesOn) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\nclient_version=130\n");
  ForkedMaster master(data, 30, 2);
  ASSERT_NE(master.Port(), 0);
  const int first = Connect(master.Port());
  const int second = Connect(master.Port());
  EXPECT_EQ(Version(first, 0), 69u);  // both taken before the third arrives
  EXPECT_EQ(Version(second, 0), 69u);
  const int third = Connect(master.Port());
  EXPECT_TRUE(ReadToEnd(third, 5).empty());
  EXPECT_TRUE(master.LogHas("connection limit reached"));
  close(third);
  close(first);
  close(second);
  // Room again once they are gone.
  bool served = false;
  for (int attempt = 0; attempt < 50 && !served; ++attempt) {
    const int fd = Connect(master.Port());
    const uint8_t query[] = {1, 0};
    send(fd, query, 2, MSG_NOSIGNAL);
    served = ReadToEnd(fd, 1).size() == 4;
    close(fd);
  }
  EXPECT_TRUE(served);
}

// CPU time of a process so far, in clock ticks (user + system).
long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));  // after "pid (comm) "
  std::string field;
  long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stol(field);
    if (i == 15) system = std::stol(field);
  }
  return user + system;
}

// The soft open-file limit of a process, from /proc/PID/limits.
long SoftFileLimit(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Max open files", 0) == 0) return std::stol(line.substr(26));
  }
  return -1;
}

bool Answered(int fd, int milliseconds) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, milliseconds) == 1;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(MasterServer, RaisesTheOpenFileLimitToFitTheConnections) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\nclient_version=130\n");
  ForkedMaster master(data, 30, 1000, rlimit{64, 2048});
  ASSERT_NE(master.Port(), 0);
  EXPECT_EQ(SoftFileLimit(master.Pid()), 1000 + 64);
  EXPECT_EQ(master.Log().find("open-file limit"), std::string::npos);
}

TEST(MasterServer, OutOfDescriptorsWaitsForAClosedConnectionWithoutSpinning) {
  for (size_t threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " event loops");
    TempFolder data;
    data.Write(kCatalogFileName, "server_version=69\nclient_version=130\n");
    // A hard limit the master cannot raise: about 30 connections fit.
    ForkedMaster master(data, 30, 4096, rlimit{48, 48}, threads);
    ASSERT_NE(master.Port(), 0);
    EXPECT_TRUE(master.LogHas("open-file limit 48 is below the 4160 that --max-connections 4096 needs"));
    std::vector<int> fds;
    for (int i = 0; i < 60; ++i) {
      fds.push_back(Connect(master.Port()));
      const uint8_t query[] = {1, 0};
      send(fds.back(), query, 2, MSG_NOSIGNAL);
    }
    ASSERT_TRUE(master.LogHas("cannot accept connections: Too many open files"));
    std::vector<int> served, waiting;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int fd : fds) (Answered(fd, 0) ? served : waiting).push_back(fd);
    EXPECT_GT(served.size(), 20u);
    ASSERT_GT(waiting.size(), 10u);

    // Waiting for a free descriptor costs no CPU.
    const long before = CpuTicks(master.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(CpuTicks(master.Pid()) - before, 20) << "the event loop spins";

    // Closed connections make room: every waiting module is served, with no second log line.
    for (int fd : served) close(fd);
    for (int fd : waiting) {
      EXPECT_TRUE(Answered(fd, 5000));
      close(fd);
    }
    EXPECT_EQ(Count(master.Log(), "cannot accept connections"), 1u);
  }
}

// Version of a fresh connection's query (kind 1).
uint32_t ClientVersion(uint16_t port) {
  const int fd = Connect(port);
  const uint32_t version = Version(fd, 1);
  close(fd);
  return version;
}

TEST(MasterServer, EveryLoopServesAndAReloadReachesThemAllAtOnce) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\nclient_version=130\nserver_message=Hi\n");
  ForkedMaster master(data, 30, 4096, rlimit{0, 0}, 4);
  ASSERT_NE(master.Port(), 0);
  EXPECT_TRUE(master.LogHas("(4 event loops)"));
  // 40 modules at once, each a whole data exchange, spread over the loops.
  std::vector<std::thread> modules;
  std::atomic<int> complete{0};
  for (int i = 0; i < 40; ++i) {
    modules.emplace_back([&master, &complete] {
      const int fd = Connect(master.Port());
      if (Version(fd, 0) == 69 && Version(fd, 1) == 130) {
        const uint8_t request[] = {2};
        send(fd, request, 1, MSG_NOSIGNAL);
        if (ReadToEnd(fd).size() == 6) ++complete;  // "Hi" and three empty parts
      }
      close(fd);
    });
  }
  for (std::thread& t : modules) t.join();
  EXPECT_EQ(complete, 40);
  // Each connection's lines stay in order, whichever loop served it.
  std::istringstream log(master.Log());
  std::map<std::string, int> step;
  std::string line;
  while (std::getline(log, line)) {
    const size_t peer = 20;  // after the time stamp: "127.0.0.1:PORT: event"
    if (line.compare(peer, 10, "127.0.0.1:") != 0) continue;
    const std::string who = line.substr(peer, line.find(':', peer + 10) - peer);
    const int expected = line.find("server version query") != std::string::npos   ? 0
                         : line.find("client version query") != std::string::npos ? 1
                                                                                   : 2;
    EXPECT_EQ(step[who]++, expected) << line;
  }
  EXPECT_EQ(step.size(), 40u);

  // After SIGHUP every loop hands out the new data: consecutive connections go to each in turn.
  data.Write(kCatalogFileName, "server_version=69\nclient_version=131\n");
  master.Signal(SIGHUP);
  ASSERT_TRUE(master.LogHas("data reloaded"));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ClientVersion(master.Port()), 131u) << i;
}

// The slow-client attack: one address opens every slot there is and keeps each alive with a byte
// of a detection report now and then, never finishing it. It gets its share of the slots and no
// more, and only until the deadline; genuine modules are served the whole time.
TEST(MasterServer, OneAddressTricklingBytesCannotTakeTheSlotsOfGenuineModules) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\nclient_version=130\n");
  ForkedMaster master(data, 2, 20, rlimit{0, 0}, 2, [](MasterServerOptions& o) {
    o.maxPerAddress = 4;
    o.deadlineMs = 3000;
  });
  ASSERT_NE(master.Port(), 0);
  std::vector<int> attacker;
  for (int i = 0; i < 20; ++i) attacker.push_back(testing::ConnectLoopback(master.Port(), "127.0.0.2"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all taken in or turned away

  // The attacker keeps each of its connections alive with one byte of a detection report every
  // half second (the opcode, then the report's bytes, never all 48 of them).
  std::atomic<bool> attacking{true};
  std::thread trickle([&attacker, &attacking] {
    while (attacking) {
      const uint8_t byte[] = {10};
      for (int fd : attacker) send(fd, byte, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  int genuineServed = 0, rounds = 0;
  size_t attackerOpenAtOneSecond = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(4500)) {
    // A genuine module asks for the client version and must get it at once.
    const int fd = Connect(master.Port());
    const uint8_t query[] = {1, 0};
    send(fd, query, 2, MSG_NOSIGNAL);
    uint8_t version[4];
    genuineServed += Answered(fd, 1000) && recv(fd, version, 4, MSG_WAITALL) == 4;
    close(fd);
    if (++rounds == 2) {
      for (int a : attacker) {
        char byte;
        attackerOpenAtOneSecond += recv(a, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  attacking = false;
  trickle.join();
  EXPECT_EQ(genuineServed, rounds);
  EXPECT_EQ(attackerOpenAtOneSecond, 4u);  // the rest were closed at once
  // The deadline ends the four that kept trickling, although they never went idle.
  for (int a : attacker) {
    EXPECT_TRUE(ReadToEnd(a, 3).empty());
    close(a);
  }
  EXPECT_TRUE(master.LogHas("127.0.0.2:"));
  const std::string log = master.Log();
  EXPECT_EQ(Count(log, "open for 3 s (--deadline); dropped"), 4u) << log;
  EXPECT_EQ(Count(log, "no progress for"), 0u) << log;
  // The 16 refusals make one line at once; the rest are only counted (the next line would say so).
  EXPECT_EQ(Count(log, ": refused: 4 connections open from 127.0.0.2 (--max-per-address)"), 1u) << log;
}

TEST(MasterServer, GarbageClosesAtOnce) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\nclient_version=130\n");
  ForkedMaster master(data, 30);
  const int fd = Connect(master.Port());
  const std::vector<uint8_t> junk(100000, 0x41);
  send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(ReadToEnd(fd, 5).empty());
  EXPECT_TRUE(master.LogHas("unknown request 65; closing"));
  close(fd);
}

TEST(MasterServer, SighupReloadsAndKeepsOldDataWhenTheNewIsBroken) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\nclient_version=130\n");
  ForkedMaster master(data, 30);
  ASSERT_NE(master.Port(), 0);
  int fd = Connect(master.Port());
  EXPECT_EQ(Version(fd, 1), 130u);
  close(fd);

  data.Write(kCatalogFileName, "server_version=69\nclient_version=131\n");
  master.Signal(SIGHUP);
  ASSERT_TRUE(master.LogHas("data reloaded: server version 69 (no update file), client version 131"));
  fd = Connect(master.Port());
  EXPECT_EQ(Version(fd, 1), 131u);
  close(fd);

  data.Write(kCatalogFileName, "server_version=69\nclient_version=132\nclient_update=missing.dll\n");
  master.Signal(SIGHUP);
  ASSERT_TRUE(master.LogHas("reload failed, still serving the previous data"));
  fd = Connect(master.Port());
  EXPECT_EQ(Version(fd, 1), 131u);
  close(fd);
}

TEST(MasterServer, RefusesToStartOnBrokenData) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=69\n");
  MasterLog log;
  ASSERT_TRUE(log.Open(data.Path() + "/log"));
  MasterServer server(MasterServerOptions{}, [&data](std::shared_ptr<const MasterCatalog>* c, std::string* e) {
    return LoadCatalog(data.Path(), DevPublicKey(), c, e);
  }, log);
  std::string error;
  EXPECT_FALSE(server.Start(&error));
  EXPECT_NE(error.find("client_version missing"), std::string::npos);
}

}  // namespace
}  // namespace tovrel::mastersrv
