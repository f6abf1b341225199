// Client mode: joins a server of this host and (optionally) drives TovrelClient.
#pragma once
#include <cstdint>
#include <string>

namespace tovrel::host {

struct ClientOptions {
  std::string server;        // "a.b.c.d:port"
  std::string name = "Player";
  std::string identity = "-";  // "-" = none
  std::string module;        // TovrelClient.dll; empty = play without the anti-cheat module
  bool wsock32Receive = false;
  int frameMs = 10;
  int runSeconds = 0;
  int pingMs = 1000;         // game traffic toward the server
};

int RunClient(const ClientOptions& options);

}  // namespace tovrel::host
