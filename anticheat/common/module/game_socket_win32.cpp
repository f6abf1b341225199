/*
 * Sends one datagram through a Winsock socket the caller owns; address and port go in unswapped,
 * being in network order already.
 */
#include "module/game_socket_win32.h"

namespace tovrel {

void SendOnGameSocket(SOCKET socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data, size_t size) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = portNet;
  to.sin_addr.s_addr = addressNet;
  sendto(socket, reinterpret_cast<const char*>(data), static_cast<int>(size), 0, reinterpret_cast<const sockaddr*>(&to),
         sizeof to);
}

}  // namespace tovrel
