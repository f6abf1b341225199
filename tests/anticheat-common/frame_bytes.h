// Datagram pieces the anti-cheat tests, fuzz targets and benchmarks build alike: a frame around a
// payload and a socket address as the platform fills it.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/packet_frame.h"

namespace tovrel::test_support {

inline std::vector<uint8_t> Frame(const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> frame(payload.size() + kFrameHeaderSize);
  WriteFrame(payload.data(), payload.size(), frame.data());
  return frame;
}

// A 16-byte IPv4 socket address: family 2, then port and address in network order.
inline std::vector<uint8_t> SocketAddressBytes(uint32_t addressNet, uint16_t portNet) {
  std::vector<uint8_t> a(16, 0);
  a[0] = 2;
  std::memcpy(a.data() + 2, &portNet, 2);
  std::memcpy(a.data() + 4, &addressNet, 4);
  return a;
}

}  // namespace tovrel::test_support
