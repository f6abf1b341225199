// The receive filter's lookup from a datagram's source (IPv4 address and port) to the player
// slot that uses it. The filter runs for every datagram the game receives, so a lookup is one
// hash probe or a few instead of a search of all 128 slots; slots join and leave rarely, and
// each change rebuilds the small table.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel::server {

class EndpointIndex {
 public:
  static constexpr size_t kSlots = 128;
  static constexpr int kNone = -1;

  // Every slot free.
  void Clear();
  // Slot `slot` now receives from this endpoint (network byte order).
  void Set(size_t slot, uint32_t addressNet, uint16_t portNet);
  // Slot `slot` receives from nobody.
  void Free(size_t slot);
  // The lowest slot that receives from this endpoint, or kNone.
  int Find(uint32_t addressNet, uint16_t portNet) const {
    const uint64_t key = Key(addressNet, portNet);
    for (size_t i = Bucket(addressNet, portNet);; i = (i + 1) & (kBuckets - 1)) {
      const uint8_t entry = buckets_[i];
      if (entry == 0) return kNone;
      if (keys_[entry - 1] == key) return entry - 1;
    }
  }

 private:
  // Twice the slots: at most half the buckets are used, so probes stay short and always
  // reach an empty bucket.
  static constexpr size_t kBuckets = 2 * kSlots;

  static uint64_t Key(uint32_t addressNet, uint16_t portNet) {
    return uint64_t{1} << 48 | uint64_t{addressNet} << 16 | portNet;  // never 0, the free key
  }
  static size_t Bucket(uint32_t addressNet, uint16_t portNet) {
    return ((addressNet * 0x9E3779B1u) ^ (portNet * 0x85EBCA6Bu)) >> 24;
  }
  void Rebuild();

  uint64_t keys_[kSlots] = {};     // Key() of each slot; 0 for a free slot
  uint8_t buckets_[kBuckets] = {};  // slot + 1; 0 for an empty bucket
};

}  // namespace tovrel::server
