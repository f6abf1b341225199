// Addresses as "a.b.c.d:port" text, both ways.
#include <cstdio>
#include <cstdlib>

#include "udp_socket.h"

namespace tovrel::host {

std::string FormatAddress(const sockaddr_in& a) {
  // s_addr is in network order, so its bytes in memory are already a, b, c, d.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(&a.sin_addr.s_addr);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3], ntohs(a.sin_port));
  return text;
}

// Use *out only after true; a bad port leaves it partly filled.
bool ParseEndpoint(const std::string& text, sockaddr_in* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  *out = sockaddr_in{};
  out->sin_family = AF_INET;
  if (inet_pton(AF_INET, text.substr(0, colon).c_str(), &out->sin_addr) != 1) return false;
  const long port = std::strtol(text.c_str() + colon + 1, nullptr, 10);
  // Port 0 is refused, and the range check must precede the cast, which would turn 65537 into 1.
  if (port <= 0 || port > 65535) return false;
  out->sin_port = htons(static_cast<uint16_t>(port));
  return true;
}

}  // namespace tovrel::host
