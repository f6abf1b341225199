// The client core's seam on Windows: the host's print callback and Winsock for sending.
#pragma once
#include "client/core/client_seam.h"
#include "tovrel_modules.h"

namespace tovrel::client {

class WinsockClientSeam final : public ClientSeam {
 public:
  explicit WinsockClientSeam(TovrelPrintMessageFn print) : print_(print) {}
  void Print(const char* text) override;
  void SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                    size_t size) override;

 private:
  TovrelPrintMessageFn print_;
};

}  // namespace tovrel::client
