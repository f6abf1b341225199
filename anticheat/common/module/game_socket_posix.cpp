#include "module/game_socket_posix.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace tovrel {

void SendOnGameSocket(int socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data, size_t size) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = portNet;
  to.sin_addr.s_addr = addressNet;
  // MSG_NOSIGNAL: whatever socket the game received on, the module never raises SIGPIPE in it.
  sendto(socket, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

}  // namespace tovrel
