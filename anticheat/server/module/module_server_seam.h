// The server core's seam inside the module: the host's callbacks, the game's socket for sending,
// the module's folder for the ban files, the runtime's random numbers. Sending and the local port
// are the platform's (module_server_seam_win32.cpp / _posix.cpp); the rest is shared.
#pragma once
#include "server/core/server_seam.h"
#include "tovrel_modules.h"

namespace tovrel::server {

class ModuleServerSeam final : public ServerSeam {
 public:
  // `module`: the module's OS handle (HMODULE on Windows, any address inside the module elsewhere).
  ModuleServerSeam(void* module, TovrelPrintMessageFn print, TovrelKickPlayerFn kick)
      : module_(module), print_(print), kick_(kick) {}

  void Print(const char* text) override;
  void Kick(uint32_t playerId, const char* reason) override;
  void SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                    size_t size) override;
  int64_t UnixTime() override;
  BanFileRead ReadModuleFolderFile(const char* fileName, std::vector<char>* content) override;
  uint32_t Random() override;
  uint16_t LocalPortNet(SocketHandle socket) override;

 private:
  void* module_;
  TovrelPrintMessageFn print_;
  TovrelKickPlayerFn kick_;
};

}  // namespace tovrel::server
