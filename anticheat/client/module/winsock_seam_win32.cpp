#include <winsock2.h>

#include "client/module/winsock_seam_win32.h"

namespace tovrel::client {

void WinsockClientSeam::Print(const char* text) {
  if (print_) print_(text);
}

void WinsockClientSeam::SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                                     size_t size) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = portNet;
  to.sin_addr.s_addr = addressNet;
  sendto(static_cast<SOCKET>(socket), reinterpret_cast<const char*>(data), static_cast<int>(size), 0,
         reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace tovrel::client
