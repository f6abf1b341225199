// The master's TCP service: one event loop (epoll) for every connection, no thread per module.
// SIGHUP reloads the data folder and reopens the log; SIGTERM and SIGINT stop the service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "master_catalog.h"
#include "master_log.h"
#include "master_session.h"

namespace tovrel::mastersrv {

struct MasterServerOptions {
  std::string bind = "0.0.0.0";
  uint16_t port = 2313;         // 0: any free port (see portFile)
  std::string portFile;         // written with the chosen port once listening
  int idleTimeoutMs = 30000;    // a connection with no progress either way for this long is dropped
  size_t maxConnections = 4096; // further connections are closed at once; the open-file limit is
                                // raised to fit where the hard limit allows
  uint8_t scramble = 0;         // scrambling byte of detection reports
  ReportSink* reports = nullptr; // receives every detection report besides the log; null = log only
};

// Loads a fresh catalog (the data folder); false with a message when it cannot.
using CatalogLoader = std::function<bool(std::shared_ptr<const MasterCatalog>*, std::string*)>;

class MasterServer {
 public:
  MasterServer(MasterServerOptions options, CatalogLoader loader, MasterLog& log);
  ~MasterServer();
  MasterServer(const MasterServer&) = delete;
  MasterServer& operator=(const MasterServer&) = delete;

  // Loads the catalog, takes over the signals, binds and listens. False with a message.
  bool Start(std::string* error);
  // Serves until SIGTERM or SIGINT. Returns the exit status.
  int Run();

 private:
  struct Connection {
    int fd = -1;
    std::unique_ptr<MasterSession> session;
    int64_t lastProgressMs = 0;
    bool wantWrite = false;
  };

  void RaiseDescriptorLimit();
  void Accept();
  void PauseAccepting(int error);
  void ResumeAccepting();
  void OnReadable(Connection& c);
  void Flush(Connection& c);
  void Close(int fd);
  void DropStalled();
  void OnSignals();
  void Reload();
  void Log(const std::vector<std::string>& lines);
  void UpdateInterest(Connection& c);

  MasterServerOptions options_;
  CatalogLoader loader_;
  MasterLog& log_;
  std::shared_ptr<const MasterCatalog> catalog_;
  int listenFd_ = -1;
  int epollFd_ = -1;
  int signalFd_ = -1;
  bool stop_ = false;
  size_t refused_ = 0;
  bool acceptPaused_ = false;        // the listener is out of the loop (accept failed)
  bool acceptTroubleLogged_ = false; // said once until the accept queue is drained again
  std::unordered_map<int, Connection> connections_;
};

}  // namespace tovrel::mastersrv
