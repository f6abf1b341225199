// The two player lists: the console list (command "players") and the short list a client asks
// for with opcode 10. Both list used slots in slot order, names cut at 24 characters, GUID or "-".
#pragma once
#include <cstddef>
#include <memory>

#include "server/core/player_record.h"

namespace tovrel::server {

constexpr size_t kConsoleLineMax = 84;
constexpr size_t kClientLineMax = 62;

struct PlayerListText {
  std::unique_ptr<char[]> buffer;  // null when the allocation failed
  size_t length = 0;               // characters, without the terminating zero
};

// prefix: bytes placed before the text (the client list carries its opcode in front).
PlayerListText BuildConsolePlayerList(const PlayerRecord* table, size_t count);
PlayerListText BuildClientPlayerList(const PlayerRecord* table, size_t count, char prefix);

// "%02x" per byte into out (33 bytes), or "-" without a GUID.
void FormatGuid(const PlayerRecord& player, char (&out)[33]);
void FormatGuidBytes(const uint8_t (&guid)[16], char (&out)[33]);
// Dotted IPv4 text of a network-order address (16 bytes).
void FormatIpv4(uint32_t addressNet, char (&out)[16]);
uint16_t PortToHost(uint16_t portNet);

}  // namespace tovrel::server
