// A throwaway PostgreSQL server for the tests and the benchmark: its own cluster in a fresh
// folder, its own port on 127.0.0.1, trust authentication, no Unix socket. Run as "nobody" when
// the caller is root (the server refuses to run as root).
#pragma once

#include <cstdint>
#include <string>

namespace tovrel::mastersrv::testing {

class PostgresServer {
 public:
  PostgresServer() = default;
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // initdb and the first start. False with the reason (e.g. PostgreSQL not installed).
  bool Create(std::string* error);
  bool Start();
  bool Stop();
  uint16_t Port() const { return port_; }
  // postgresql://tovrel[:password]@127.0.0.1:PORT/DATABASE (trust: the password is not checked).
  std::string Url(const std::string& password = "", const std::string& database = "postgres") const;
  // A fresh empty database (createdb); its URL, or "" when it could not be made.
  std::string NewDatabase();

 private:
  bool Run(const std::string& command) const;

  std::string bin_;
  std::string folder_;
  std::string asUser_;  // "runuser -u nobody -- " when root
  uint16_t port_ = 0;
  bool running_ = false;
  int databases_ = 0;
};

}  // namespace tovrel::mastersrv::testing
