#include "postgres_server.h"

#include <netinet/in.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

namespace tovrel::mastersrv::testing {

namespace {

// The newest installed server: /usr/lib/postgresql/<version>/bin (Debian's layout).
std::string FindServerBin() {
  std::error_code e;
  std::string best;
  int bestVersion = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", e)) {
    const std::string bin = entry.path().string() + "/bin";
    const int version = std::atoi(entry.path().filename().c_str());
    if (version > bestVersion && std::filesystem::exists(bin + "/pg_ctl", e)) {
      best = bin;
      bestVersion = version;
    }
  }
  return best;
}

uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof sin;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &size) == 0) {
    port = ntohs(sin.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace

PostgresServer::~PostgresServer() {
  Stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

bool PostgresServer::Run(const std::string& command) const {
  return std::system((asUser_ + command).c_str()) == 0;
}

bool PostgresServer::Create(std::string* error) {
  bin_ = FindServerBin();
  if (bin_.empty()) {
    *error = "PostgreSQL server not installed (Debian package postgresql; scripts/bootstrap installs it)";
    return false;
  }
  char pattern[] = "/tmp/tovrel-pg.XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *error = "cannot make a folder for the cluster";
    return false;
  }
  folder_ = pattern;
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr || chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      *error = "cannot hand the cluster folder to user nobody";
      return false;
    }
    asUser_ = "runuser -u nobody -- ";
  }
  port_ = FreePort();
  if (!Run(bin_ + "/initdb -D " + folder_ + "/data -A trust -U tovrel --no-sync -E UTF8 --locale=C >" + folder_ +
           "/initdb.log 2>&1")) {
    *error = "initdb failed; see " + folder_ + "/initdb.log";
    return false;
  }
  if (!Start()) {
    *error = "the server did not start; see " + folder_ + "/server.log";
    return false;
  }
  return true;
}

bool PostgresServer::Start() {
  running_ = Run(bin_ + "/pg_ctl -D " + folder_ + "/data -l " + folder_ + "/server.log -w -t 60 -o \"-p " +
                 std::to_string(port_) + " -k '' -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null");
  return running_;
}

bool PostgresServer::Stop() {
  if (!running_) return true;
  running_ = !Run(bin_ + "/pg_ctl -D " + folder_ + "/data -m fast -w -t 60 stop >/dev/null");
  return !running_;
}

std::string PostgresServer::Url(const std::string& password, const std::string& database) const {
  return "postgresql://tovrel" + (password.empty() ? "" : ":" + password) + "@127.0.0.1:" + std::to_string(port_) +
         "/" + database;
}

std::string PostgresServer::NewDatabase() {
  const std::string name = "reports" + std::to_string(++databases_);
  if (!Run(bin_ + "/createdb -h 127.0.0.1 -p " + std::to_string(port_) + " -U tovrel " + name)) return "";
  return Url("", name);
}

}  // namespace tovrel::mastersrv::testing
