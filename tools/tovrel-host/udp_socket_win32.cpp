#include "udp_socket.h"

#include <ws2tcpip.h>

#include <cstdio>

namespace tovrel::host {

namespace {
using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);
RecvfromFn g_receive = &recvfrom;
}

bool UdpSocket::StartSockets(bool useWsock32Receive) {
  HMODULE ws1 = LoadLibraryA("wsock32.dll");
  if (ws1 == nullptr) return false;
  if (useWsock32Receive) {
    g_receive = reinterpret_cast<RecvfromFn>(reinterpret_cast<void*>(GetProcAddress(ws1, "recvfrom")));
    if (g_receive == nullptr) return false;
  }
  WSADATA wsa;
  return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

UdpSocket::~UdpSocket() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
}

bool UdpSocket::Bind(uint32_t addressNet, uint16_t port) {
  socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (socket_ == INVALID_SOCKET) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = addressNet;
  a.sin_port = htons(port);
  return bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool UdpSocket::Receive(Datagram* out, int timeoutMs) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket_, &readable);
  timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
  if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return false;
  static char buffer[65536];
  out->fromLength = sizeof out->from;
  const int n = g_receive(socket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&out->from), &out->fromLength);
  if (n <= 0) return false;
  out->bytes.assign(buffer, static_cast<size_t>(n));
  return true;
}

void UdpSocket::SendTo(const sockaddr_in& to, const std::string& bytes) {
  sendto(socket_, bytes.data(), static_cast<int>(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in a{};
  int length = sizeof a;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace tovrel::host
