/*
 * Builds the two player lists, each in a single allocation sized beforehand. Build counts the used
 * slots, reserves the longest possible line for each, then writes optional prefix, header, lines
 * and footer through Writer; the two public builders supply the header, the line limit and the
 * line format. A failed allocation comes back as a null buffer with length 0.
 */
#include "server/core/player_lists.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace tovrel::server {

namespace {

constexpr const char kConsoleHeader[] =
    "Players on server:\n[#] [Name] [IP Address]:[Port] [GUID]\n----------------------------------------";
constexpr const char kClientHeader[] = "Players on server:\n[#] [Name] [GUID]\n------------------------------";
constexpr const char kFooterFormat[] = "\n(%u players in total)";
constexpr size_t kFooterMax = sizeof "\n(4294967295 players in total)";

const char* NameOf(const PlayerRecord& p) { return p.name ? p.name : ""; }

size_t CountUsed(const PlayerRecord* table, size_t count) {
  size_t used = 0;
  for (size_t i = 0; i < count; ++i) used += table[i].Used() ? 1 : 0;
  return used;
}

// Appends with snprintf; the capacity was computed for the longest lines, so nothing is cut.
struct Writer {
  char* buffer;
  size_t capacity;
  size_t length = 0;
  template <typename... Args>
  void Add(const char* format, Args... args) {
    const int n = std::snprintf(buffer + length, capacity - length, format, args...);
    // snprintf returns the length it wanted, not what it wrote. With 10 bytes left and a result of
    // 12, length grows by 9 and ends on the terminating zero.
    if (n > 0) length += static_cast<size_t>(n) < capacity - length ? static_cast<size_t>(n) : capacity - length - 1;
  }
};

template <typename Line>
PlayerListText Build(const PlayerRecord* table, size_t count, const char* header, size_t headerSize,
                     size_t lineMax, const char* prefix, Line line) {
  const size_t used = CountUsed(table, count);
  const size_t prefixSize = prefix ? 1 : 0;
  // A console line needs at most 84 characters: line feed 1, slot 3, name 24, address 15, port 5,
  // GUID 32 and 4 separators; a client line drops address, port and two separators, giving 62.
  const size_t capacity = prefixSize + headerSize + used * lineMax + kFooterMax + 1;
  PlayerListText text;
  text.buffer.reset(new (std::nothrow) char[capacity]);
  if (!text.buffer) return text;
  Writer w{text.buffer.get(), capacity};
  // Written as a raw byte and counted in length, so the buffer can be sent as a packet payload.
  if (prefix) w.buffer[w.length++] = *prefix;
  w.buffer[w.length] = '\0';
  w.Add("%s", header);
  for (size_t i = 0; i < count; ++i) {
    if (table[i].Used()) line(w, static_cast<unsigned>(i), table[i]);
  }
  w.Add(kFooterFormat, static_cast<unsigned>(used));
  text.length = w.length;
  return text;
}

}  // namespace

// Reads the bytes in memory order, so the result does not depend on the host: 0x1F, 0x90 gives
// 8080.
uint16_t PortToHost(uint16_t portNet) {
  uint8_t b[2];
  std::memcpy(b, &portNet, 2);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

void FormatIpv4(uint32_t addressNet, char (&out)[16]) {
  uint8_t b[4];
  std::memcpy(b, &addressNet, 4);
  std::snprintf(out, sizeof out, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

void FormatGuidBytes(const uint8_t (&guid)[16], char (&out)[33]) {
  static const char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < 16; ++i) {
    out[2 * i] = kHex[guid[i] >> 4];
    out[2 * i + 1] = kHex[guid[i] & 15];
  }
  out[32] = '\0';
}

void FormatGuid(const PlayerRecord& player, char (&out)[33]) {
  if (!player.hasGuid) {
    out[0] = '-';
    out[1] = '\0';
    return;
  }
  FormatGuidBytes(player.guid, out);
}

PlayerListText BuildConsolePlayerList(const PlayerRecord* table, size_t count) {
  return Build(table, count, kConsoleHeader, sizeof kConsoleHeader, kConsoleLineMax, nullptr,
               [](Writer& w, unsigned slot, const PlayerRecord& p) {
                 char ip[16];
                 char guid[33];
                 FormatIpv4(p.addressNet, ip);
                 FormatGuid(p, guid);
                 w.Add("\n%u %.24s %s:%u %s", slot, NameOf(p), ip, static_cast<unsigned>(PortToHost(p.portNet)), guid);
               });
}

PlayerListText BuildClientPlayerList(const PlayerRecord* table, size_t count, char prefix) {
  return Build(table, count, kClientHeader, sizeof kClientHeader, kClientLineMax, &prefix,
               [](Writer& w, unsigned slot, const PlayerRecord& p) {
                 char guid[33];
                 FormatGuid(p, guid);
                 w.Add("\n%u %.24s %s", slot, NameOf(p), guid);
               });
}

}  // namespace tovrel::server
