// Ban files: arbitrary bytes as "ipbans.txt" and "guidbans.txt", then matching against them.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "server/core/ban_lists.h"

using namespace tovrel::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static BanLists bans;  // 24 KiB of tables: keep it off the stack
  bans.Clear();
  const char* text = reinterpret_cast<const char*>(data);
  bans.LoadIpFile(text, size);
  bans.LoadGuidFile(text, size);
  uint32_t address = 0;
  uint8_t guid[16] = {};
  if (size >= 4) std::memcpy(&address, data, 4);
  if (size >= 16) std::memcpy(guid, data, 16);
  bans.MatchIp(address, 1700000000);
  bans.MatchGuid(guid, 1700000000);
  for (size_t i = 0; i < bans.IpCount(); ++i) bans.MatchIp(bans.Ip(i).addressNet, 0);
  uint32_t parsed;
  ParseIpv4(text, size < 64 ? size : 64, &parsed);
  return 0;
}
