#include "udp_socket_win32.h"

#include <ws2tcpip.h>

#include <cstdio>

namespace tovrel::host {

namespace {
RecvfromFn g_receive = &recvfrom;
}

bool UdpSocket::StartWinsock(bool useWsock32Receive) {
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

std::string FormatAddress(const sockaddr_in& a) {
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.sin_addr.s_addr);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], ntohs(a.sin_port));
  return text;
}

bool ParseEndpoint(const std::string& text, sockaddr_in* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) != 1) return false;
  const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  if (port <= 0 || port > 65535) return false;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return true;
}

}  // namespace tovrel::host
