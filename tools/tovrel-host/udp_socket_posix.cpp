// The game's UDP socket on Linux: received with the C library's recvfrom, the one the server module
// intercepts.
#include <poll.h>
#include <unistd.h>

#include <cstdio>

#include "udp_socket.h"

namespace tovrel::host {

bool UdpSocket::StartSockets(bool useWsock32Receive) {
  if (useWsock32Receive) std::printf("[host] --wsock32 receives through \"wsock32.dll\", which exists on Windows only\n");
  return !useWsock32Receive;
}

UdpSocket::~UdpSocket() {
  if (socket_ != kNoSocket) close(socket_);
}

bool UdpSocket::Bind(uint32_t addressNet, uint16_t port) {
  socket_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (socket_ == kNoSocket) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = addressNet;
  a.sin_port = htons(port);
  return bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool UdpSocket::Receive(Datagram* out, int timeoutMs) {
  pollfd p{};
  p.fd = socket_;
  p.events = POLLIN;
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  static char buffer[65536];
  socklen_t fromLength = sizeof out->from;
  const ssize_t n = recvfrom(socket_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&out->from),
                             &fromLength);
  if (n <= 0) return false;
  out->fromLength = static_cast<int>(fromLength);
  out->bytes.assign(buffer, static_cast<size_t>(n));
  return true;
}

void UdpSocket::SendTo(const sockaddr_in& to, const std::string& bytes) {
  sendto(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  return ntohs(a.sin_port);
}

}  // namespace tovrel::host
