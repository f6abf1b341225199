// A player's GUID: MD5 of the frame magic "QV" followed by the identity bytes the game handed to
// PlayerJoined. The same identity gives the same GUID on every server.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel::server {

// False when the digest could not be computed (out of memory, platform library failure).
bool DeriveGuid(const void* identity, size_t length, uint8_t (&guid)[16]);

}  // namespace tovrel::server
