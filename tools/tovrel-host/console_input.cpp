/*
 * Fills a mutex-guarded queue from a detached reader thread, and the game loop empties it through
 * Next.
 */
#include "console_input.h"

#include <iostream>
#include <thread>

namespace tovrel::host {

void ConsoleInput::Start() {
  std::thread([this] { ReadLoop(); }).detach();
}

void ConsoleInput::ReadLoop() {
  std::string line;
  while (std::getline(std::cin, line)) {
    // getline leaves the \r of a Windows line end, and "quit\r" would not match "quit".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
  }
  std::lock_guard<std::mutex> hold(mutex_);
  closed_ = true;
}

bool ConsoleInput::Next(std::string* line) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (lines_.empty()) return false;
  *line = lines_.front();
  lines_.pop_front();
  return true;
}

bool ConsoleInput::Closed() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Lines still queued at end of input are handed out first.
  return closed_ && lines_.empty();
}

}  // namespace tovrel::host
