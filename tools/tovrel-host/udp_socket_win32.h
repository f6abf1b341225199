// The game's UDP socket. Receiving goes through recvfrom of Winsock 2 or of "wsock32.dll", the
// functions the anti-cheat modules intercept.
#pragma once
#include <winsock2.h>

#include <cstdint>
#include <string>

namespace tovrel::host {

using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);

struct Datagram {
  std::string bytes;
  sockaddr_in from{};
  int fromLength = 0;
};

class UdpSocket {
 public:
  ~UdpSocket();
  // Loads "wsock32.dll" (the modules look for it among loaded libraries) and starts Winsock.
  static bool StartWinsock(bool useWsock32Receive);
  bool Bind(uint32_t addressNet, uint16_t port);
  // Waits at most timeoutMs for a datagram; false when none came.
  bool Receive(Datagram* out, int timeoutMs);
  void SendTo(const sockaddr_in& to, const std::string& bytes);
  uint16_t LocalPort() const;
  SOCKET Handle() const { return socket_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

std::string FormatAddress(const sockaddr_in& a);
bool ParseEndpoint(const std::string& text, sockaddr_in* out);

}  // namespace tovrel::host
