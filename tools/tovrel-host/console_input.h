// Console lines from stdin, read on a thread of their own so the game loop never waits for input.
#pragma once
#include <deque>
#include <mutex>
#include <string>

namespace tovrel::host {

class ConsoleInput {
 public:
  void Start();
  // The next complete line, if one arrived.
  bool Next(std::string* line);
  bool Closed();

 private:
  void ReadLoop();
  std::mutex mutex_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

}  // namespace tovrel::host
