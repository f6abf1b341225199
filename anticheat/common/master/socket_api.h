// The platform's declarations of the BSD socket calls both back ends use alike (getaddrinfo,
// sockaddr_in, htons): Winsock on Windows, the POSIX headers elsewhere.
#pragma once
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace tovrel::master {

// An IPv4 socket address: `addressNet` in network order, `port` in host order.
inline sockaddr_in Ipv4SocketAddress(uint32_t addressNet, uint16_t port) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = addressNet;
  return sin;
}

}  // namespace tovrel::master
