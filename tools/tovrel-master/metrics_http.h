// The metrics port (--metrics ADDR:PORT): a minimal HTTP/1.0 server on a thread of its own that
// answers `GET /metrics` with the exposition text and closes. It is apart from the module port
// and its event loops, and bounds what a client can do: one connection at a time, one request
// of at most kMaxMetricsRequest bytes, kMetricsClientMs for the whole exchange, then the close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "master_log.h"

namespace tovrel::mastersrv {

constexpr size_t kMaxMetricsRequest = 4096;
constexpr int kMetricsClientMs = 2000;

enum class MetricsRequest {
  kIncomplete,  // the head has not ended yet
  kMetrics,     // GET /metrics (or /)
  kNotFound,    // GET of another path
  kNotAllowed,  // another method
  kBad,         // not an HTTP request line
};
// Reads the request head in `data`; whatever follows its blank line is ignored.
MetricsRequest ParseMetricsRequest(const char* data, size_t size);

// "ADDR:PORT" with a dotted IPv4 address and a port 0-65535 (0: any free one).
bool ParseListenAddress(const std::string& text, std::string* address, uint16_t* port);

class MetricsServer {
 public:
  using Render = std::function<std::string()>;
  MetricsServer(Render render, MasterLog& log);
  ~MetricsServer();
  MetricsServer(const MetricsServer&) = delete;
  MetricsServer& operator=(const MetricsServer&) = delete;

  // Binds, listens, logs the address and starts the thread. False with a message.
  bool Start(const std::string& address, uint16_t port, std::string* error);
  void Stop();

 private:
  void Run();
  void Serve(int fd);

  Render render_;
  MasterLog& log_;
  int listenFd_ = -1;
  int stopFd_ = -1;
  std::thread thread_;
};

}  // namespace tovrel::mastersrv
