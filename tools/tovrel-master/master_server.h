// The master's TCP service: one event loop (epoll) per thread, no thread per module. The first
// loop also accepts every connection and hands each to a loop in turn, where it stays until it
// closes, so a connection's log lines keep their order. SIGHUP reloads the data folder (all loops
// switch to the new catalog at once) and reopens the log; SIGTERM and SIGINT stop the service.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "master_catalog.h"
#include "master_log.h"
#include "master_metrics.h"
#include "master_session.h"
#include "peer_limits.h"

namespace tovrel::mastersrv {

struct MasterServerOptions {
  std::string bind = "0.0.0.0";
  uint16_t port = 2313;         // 0: any free port (see portFile)
  std::string portFile;         // written with the chosen port once listening
  int idleTimeoutMs = 30000;    // a connection with no progress either way for this long is dropped
  int deadlineMs = 300000;      // and every connection once it has been open this long, progress or not
  size_t maxConnections = 4096; // further connections are closed at once; the open-file limit is
                                // raised to fit where the hard limit allows
  size_t maxPerAddress = 32;    // connections open at once from one address; further ones are closed
  uint8_t scramble = 0;         // scrambling byte of detection reports
  ReportSink* reports = nullptr; // receives every detection report besides the log; null = log only
  ReportGate* reportGate = nullptr; // decides which reports are taken at all; null = every one
  size_t threads = 0;           // event loops; 0 = one per core
  MasterMetrics* metrics = nullptr; // counts what is served, refused and reloaded; null = not counted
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

  // For the metrics, from any thread.
  std::shared_ptr<const MasterCatalog> Catalog() const { return std::atomic_load(&catalog_); }
  size_t OpenConnections() const { return open_.load(std::memory_order_relaxed); }

 private:
  struct Loop;
  struct Connection;
  struct Handed;

  void RaiseDescriptorLimit();
  void Serve(Loop& loop);
  void Accept();
  void PauseAccepting(int error);
  void ResumeAccepting();
  void Hand(Handed handed);
  void Adopt(Loop& loop);
  void OnReadable(Loop& loop, Connection& c);
  void Flush(Loop& loop, Connection& c);
  void Close(Loop& loop, int fd);
  void DropStalled(Loop& loop);
  void OnSignals();
  void Reload();
  void WriteLines(Loop& loop);
  void UpdateInterest(Loop& loop, Connection& c);
  void Wake(Loop& loop);

  MasterServerOptions options_;
  CatalogLoader loader_;
  MasterLog& log_;
  MasterMetrics ownMetrics_;  // counted when the caller does not want them
  MasterMetrics& metrics_;
  // Read by every loop when it takes a connection, replaced whole by a reload (atomic_load/store).
  std::shared_ptr<const MasterCatalog> catalog_;
  int listenFd_ = -1;
  int signalFd_ = -1;
  std::vector<std::unique_ptr<Loop>> loops_;  // loops_[0] runs on the thread that calls Run
  std::vector<std::thread> threads_;
  size_t nextLoop_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};  // a loop's epoll_wait failed
  std::atomic<size_t> open_{0};  // connections over all loops
  AddressConnections perAddress_;
  // Refusals at accept, logged at most every few seconds.
  ThrottledLine connectionLimitLine_;
  ThrottledLine perAddressLine_;
  std::atomic<bool> acceptPaused_{false};  // the listener is out of the loop (accept failed)
  bool acceptTroubleLogged_ = false;       // said once until the accept queue is drained again
};

}  // namespace tovrel::mastersrv
