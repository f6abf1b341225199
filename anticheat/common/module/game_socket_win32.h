// Sending a module frame on the game's own socket, as both modules' seams do.
#pragma once
#include <winsock2.h>

#include <cstddef>
#include <cstdint>

namespace tovrel {

// One datagram to addressNet:portNet (both in network order) on the game's `socket`. Errors are
// not reported: UDP promises no delivery either.
void SendOnGameSocket(SOCKET socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data, size_t size);

}  // namespace tovrel
