#include "server/core/endpoint_index.h"

#include <cstring>

namespace tovrel::server {

static_assert(EndpointIndex::kSlots < 256, "a bucket holds slot + 1 in one byte");

void EndpointIndex::Clear() {
  std::memset(keys_, 0, sizeof keys_);
  std::memset(buckets_, 0, sizeof buckets_);
}

void EndpointIndex::Set(size_t slot, uint32_t addressNet, uint16_t portNet) {
  if (slot >= kSlots) return;
  keys_[slot] = Key(addressNet, portNet);
  Rebuild();
}

void EndpointIndex::Free(size_t slot) {
  if (slot >= kSlots || keys_[slot] == 0) return;
  keys_[slot] = 0;
  Rebuild();
}

// Slots are entered in order and an endpoint already entered is not entered again, so a
// lookup finds the lowest slot of an endpoint that two slots share.
void EndpointIndex::Rebuild() {
  std::memset(buckets_, 0, sizeof buckets_);
  for (size_t slot = 0; slot < kSlots; ++slot) {
    if (keys_[slot] == 0) continue;
    const uint32_t addressNet = static_cast<uint32_t>(keys_[slot] >> 16);
    const uint16_t portNet = static_cast<uint16_t>(keys_[slot]);
    size_t i = Bucket(addressNet, portNet);
    while (buckets_[i] != 0 && keys_[buckets_[i] - 1] != keys_[slot]) i = (i + 1) & (kBuckets - 1);
    if (buckets_[i] == 0) buckets_[i] = static_cast<uint8_t>(slot + 1);
  }
}

}  // namespace tovrel::server
