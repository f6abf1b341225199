// Sending and the local port of the game's socket with BSD sockets.
#include <netinet/in.h>
#include <sys/socket.h>

#include "module/game_socket_posix.h"
#include "server/module/module_server_seam.h"

namespace tovrel::server {

void ModuleServerSeam::SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                                    size_t size) {
  SendOnGameSocket(static_cast<int>(socket), addressNet, portNet, data, size);
}

uint16_t ModuleServerSeam::LocalPortNet(SocketHandle socket) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // A port of 0 stands for unknown, given when the call fails or the socket isn't IPv4. Otherwise
  // sin_port is passed on as it is, already in network order, with no byte swap needed.
  if (getsockname(static_cast<int>(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return local.sin_family == AF_INET ? local.sin_port : 0;
}

}  // namespace tovrel::server
