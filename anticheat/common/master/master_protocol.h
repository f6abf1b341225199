// The master server's TCP protocol: message bytes and limits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovrel::master::protocol {

constexpr uint8_t kUpdateRequest = 0;  // 1 byte: send the module file
constexpr uint8_t kDataRequest = 2;    // 1 byte: send messages, check entries, detection list
constexpr size_t kVersionQuerySize = 2;  // module kind, 0
constexpr size_t kNumberSize = 4;        // versions and the update size, little-endian

// Block size of the update download (one receive per block).
constexpr size_t kUpdateBlockSize = 1024;
// Longest update accepted: a module is a few megabytes at most.
constexpr uint32_t kMaxUpdateSize = 64u * 1024u * 1024u;
// The module path plus ".new" must fit the update path buffer.
constexpr size_t kMaxModulePathLength = 1020;

inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace tovrel::master::protocol
