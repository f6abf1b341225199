// Sending a module frame on the game's own socket (BSD sockets).
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel {

// One datagram to addressNet:portNet (both in network order) on the game's `socket`. Errors are
// not reported: UDP promises no delivery either.
void SendOnGameSocket(int socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data, size_t size);

}  // namespace tovrel
