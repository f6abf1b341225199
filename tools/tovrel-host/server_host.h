// Server mode: the game server side of the host contract.
#pragma once
#include <cstdint>
#include <string>

#include "module_file.h"

namespace tovrel::host {

struct ServerOptions {
  std::string module = kDefaultServerModule;
  std::string variant = "none";
  std::string bind = "0.0.0.0";
  uint16_t port = 27960;
  std::string portFile;       // the bound port is written here (for scripts using port 0)
  bool wsock32Receive = false;  // Windows: receive through "wsock32.dll"'s recvfrom instead of Winsock 2's
  int frameMs = 10;
  int runSeconds = 0;         // 0 = until "quit" or the end of stdin
};

int RunServer(const ServerOptions& options);

}  // namespace tovrel::host
