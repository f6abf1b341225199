// The game's UDP socket. Receiving goes through the recvfrom the anti-cheat modules intercept:
// Winsock 2's or "wsock32.dll"'s on Windows, the C library's on Linux (udp_socket_win32.cpp /
// udp_socket_posix.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "net_headers.h"

namespace tovrel::host {

struct Datagram {
  std::string bytes;
  sockaddr_in from{};
  int fromLength = 0;
};

class UdpSocket {
 public:
  ~UdpSocket();
  // Windows: loads "wsock32.dll" (the modules look for it among loaded libraries) and starts
  // Winsock. Linux: nothing to start; receiving through "wsock32.dll" is refused (false).
  static bool StartSockets(bool useWsock32Receive);
  bool Bind(uint32_t addressNet, uint16_t port);
  // Waits at most timeoutMs for a datagram; false when none came.
  bool Receive(Datagram* out, int timeoutMs);
  void SendTo(const sockaddr_in& to, const std::string& bytes);
  uint16_t LocalPort() const;
  NativeSocket Handle() const { return socket_; }

 private:
  NativeSocket socket_ = kNoSocket;
};

std::string FormatAddress(const sockaddr_in& a);
bool ParseEndpoint(const std::string& text, sockaddr_in* out);

}  // namespace tovrel::host
