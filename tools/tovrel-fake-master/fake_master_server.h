// The fake master's TCP service: one thread per connection, blocking sockets.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "fake_master_script.h"

class FakeMaster {
 public:
  explicit FakeMaster(FakeMasterScript script) : script_(std::move(script)) {}
  // Prepares the update bytes and binds the listening socket; writes the port file.
  bool Start(std::string* error);
  // Serves until max-connections or the lifetime is reached. Returns the exit status.
  int Serve();

 private:
  void HandleConnection(int fd, int id);
  void HandleReports(int fd, int id, uint8_t first);
  bool SendAll(int fd, const std::vector<uint8_t>& bytes);
  uint32_t NextVersion(uint8_t kind);
  // The file sent on an update request after a query of `kind` answered with `version`.
  bool UpdateFor(uint8_t kind, uint32_t version, std::vector<uint8_t>* file, std::string* error) const;
  std::vector<uint8_t> DataAnswer() const;
  void Event(const std::string& line);
  void Report(const std::string& line);

  FakeMasterScript script_;
  std::vector<uint8_t> update_;
  int listenFd_ = -1;
  std::atomic<int> finished_{0};
  std::mutex mutex_;
  size_t versionQueries_[2] = {0, 0};
};
