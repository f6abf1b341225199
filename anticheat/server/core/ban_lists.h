// IP and GUID ban lists read from "ipbans.txt" and "guidbans.txt" beside the module.
// Lines: first token (IP: an address as inet_addr reads it, cut at 15 characters; GUID: 32 hex
// digits) and an optional expiry (-1 permanent, else Unix seconds; 0x.. hex, 0.. octal).
// A line whose token does not convert is skipped: any other word works as a comment.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel::server {

constexpr size_t kMaxBans = 1024;
constexpr int32_t kPermanentBan = -1;
constexpr size_t kIpTokenMax = 15;
constexpr size_t kGuidTokenMax = 32;

struct IpBan {
  uint32_t addressNet;
  int32_t expiry;
};
struct GuidBan {
  uint8_t guid[16];
  int32_t expiry;
};

// Dotted IPv4 text in inet_addr's forms (a, a.b, a.b.c, a.b.c.d; each part decimal, 0x hex or
// 0 octal). The address in network byte order. False for anything else.
bool ParseIpv4(const char* text, size_t length, uint32_t* addressNet);

// One line of each file, read like sscanf "%15s %li" / "%32s %li". False = skip the line.
bool ParseIpBanLine(const char* line, size_t length, IpBan* out);
bool ParseGuidBanLine(const char* line, size_t length, GuidBan* out);

bool BanActive(int32_t expiry, int64_t nowSeconds);

enum class BanLoad { Ok, TooMany };

class BanLists {
 public:
  void Clear();
  // Appends the valid lines of a whole file; TooMany when the 1025th valid line was met.
  BanLoad LoadIpFile(const char* text, size_t size);
  BanLoad LoadGuidFile(const char* text, size_t size);

  // First entry in file order with this key that is active decides.
  bool MatchIp(uint32_t addressNet, int64_t nowSeconds) const;
  bool MatchGuid(const uint8_t (&guid)[16], int64_t nowSeconds) const;

  size_t IpCount() const { return ipCount_; }
  size_t GuidCount() const { return guidCount_; }
  const IpBan& Ip(size_t i) const { return ip_[i]; }
  const GuidBan& Guid(size_t i) const { return guid_[i]; }
  bool Empty() const { return ipCount_ == 0 && guidCount_ == 0; }

 private:
  IpBan ip_[kMaxBans] = {};
  GuidBan guid_[kMaxBans] = {};
  size_t ipCount_ = 0;
  size_t guidCount_ = 0;
};

}  // namespace tovrel::server
