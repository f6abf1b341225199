// The server core's seam on Windows: the host's callbacks, Winsock for sending, the module's folder
// for the ban files, the runtime's random numbers.
#pragma once
#include <windows.h>

#include "server/core/server_seam.h"
#include "tovrel_modules.h"

namespace tovrel::server {

class WinsockServerSeam final : public ServerSeam {
 public:
  WinsockServerSeam(HMODULE module, TovrelPrintMessageFn print, TovrelKickPlayerFn kick)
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
  HMODULE module_;
  TovrelPrintMessageFn print_;
  TovrelKickPlayerFn kick_;
};

}  // namespace tovrel::server
