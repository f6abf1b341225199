// The event loop on real loopback sockets, with the master in a child process (it takes over
// SIGHUP and SIGTERM): concurrency, stalled peers, reloads.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "master_fixture.h"
#include "master_server.h"

namespace tovrel::mastersrv {
namespace {

using testing::DevPublicKey;
using testing::TempFolder;

class ForkedMaster {
 public:
  ForkedMaster(const TempFolder& data, int timeoutSeconds, size_t maxConnections = 4096) : data_(data) {
    const std::string portFile = data.Path() + "/port";
    log_ = data.Path() + "/master.log";
    pid_ = fork();
    if (pid_ == 0) {
      MasterLog log;
      log.Open(log_);
      MasterServerOptions options;
      options.bind = "127.0.0.1";
      options.port = 0;
      options.portFile = portFile;
      options.idleTimeoutMs = timeoutSeconds * 1000;
      options.scramble = 0xA7;
      options.maxConnections = maxConnections;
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
  }
  uint16_t Port() const { return port_; }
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

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  return fd;
}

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
