// What the server module keeps from the master server, stored as it is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovrel::master {

constexpr size_t kMessageCapacity = 256;        // up to 255 characters and a terminating zero
constexpr size_t kMaxCheckEntries = 10;
constexpr size_t kCheckEntrySlotSize = 32;      // one kind byte and 28 data bytes, zero-padded
constexpr size_t kCheckEntryWireSize = 1 + 28;
constexpr size_t kMaxDetectionEntries = 32;
constexpr size_t kDetectionHeadSize = 12;       // 2, 1, 1 and 8 bytes; the last four give L
constexpr size_t kMaxDetectionDataSize = 64;

struct DetectionEntry {
  uint8_t head[kDetectionHeadSize];
  uint32_t length;  // L, little-endian from head[8..11], at most 64
  uint8_t data[kMaxDetectionDataSize];
};

struct MasterData {
  // 0 until the first exchange that reaches it.
  uint32_t requiredClientVersion = 0;
  char serverMessage[kMessageCapacity] = {};
  char clientMessage[kMessageCapacity] = {};
  // Each slot: byte 0 the entry's first byte, bytes 1..28 the rest, 29..31 zero.
  uint8_t checkEntries[kMaxCheckEntries][kCheckEntrySlotSize] = {};
  uint32_t checkEntryCount = 0;
  DetectionEntry detections[kMaxDetectionEntries] = {};
  uint32_t detectionCount = 0;
};

}  // namespace tovrel::master
