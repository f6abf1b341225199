// The UDP packet frame both modules speak:
//   offset 0  2 bytes  magic "QV"
//   offset 2  4 bytes  CRC-32 (IEEE 802.3, zlib) of the payload, little-endian
//   offset 6  n >= 1   payload, opcode first
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel {

constexpr uint8_t kFrameMagic[2] = {0x51, 0x56};  // "QV"
constexpr size_t kFrameHeaderSize = 6;

// CRC-32 of zlib: reflected 0xEDB88320, initial and final complement all ones.
uint32_t Crc32(const uint8_t* data, size_t size);

// Writes header and payload into out (capacity >= size + kFrameHeaderSize). Returns the frame size.
size_t WriteFrame(const uint8_t* payload, size_t size, uint8_t* out);

// True when the datagram is longer than the header, starts with the magic and the stored CRC
// matches; then payload/payloadSize point into the datagram.
bool ParseFrame(const uint8_t* datagram, size_t size, const uint8_t** payload, size_t* payloadSize);

}  // namespace tovrel
