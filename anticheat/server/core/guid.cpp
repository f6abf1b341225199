/*
 * Copies the two magic bytes and the identity into one contiguous range for the digest, on the
 * stack for up to 256 identity bytes and on the heap beyond that, where a failed allocation
 * returns false.
 */
#include "server/core/guid.h"

#include <cstring>
#include <memory>
#include <new>

#include "frame/packet_frame.h"
#include "tovrel/crypto/crypto.h"

namespace tovrel::server {

bool DeriveGuid(const void* identity, size_t length, uint8_t (&guid)[16]) {
  constexpr size_t kOnStack = 256;
  uint8_t small[kOnStack + 2];
  std::unique_ptr<uint8_t[]> large;
  uint8_t* input = small;
  if (length > kOnStack) {
    large.reset(new (std::nothrow) uint8_t[length + 2]);
    if (!large) return false;
    input = large.get();
  }
  input[0] = kFrameMagic[0];
  input[1] = kFrameMagic[1];
  if (length) std::memcpy(input + 2, identity, length);
  return crypto::Md5(input, length + 2, guid);
}

}  // namespace tovrel::server
