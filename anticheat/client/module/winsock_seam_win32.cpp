/*
 * Passes the core's texts to the host's print callback, dropping them when it is null, and its
 * datagrams to the shared game socket code, with the handle cast back to a SOCKET.
 */
#include <winsock2.h>

#include "client/module/winsock_seam_win32.h"
#include "module/game_socket_win32.h"

namespace tovrel::client {

void WinsockClientSeam::Print(const char* text) {
  if (print_) print_(text);
}

void WinsockClientSeam::SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                                     size_t size) {
  SendOnGameSocket(static_cast<SOCKET>(socket), addressNet, portNet, data, size);
}

}  // namespace tovrel::client
