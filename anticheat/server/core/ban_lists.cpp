/*
 * Turns ban list text into bounded tables of IPv4 addresses and GUIDs and answers whether one of
 * them is banned now. The loaders split the text into lines, parse each into a key and an optional
 * expiry, and append what parses; they do not clear first, so a reload needs Clear before it. The
 * match calls scan the filled part of a table and accept an entry only while its ban is active.
 */
#include "server/core/ban_lists.h"

#include <cstring>

namespace tovrel::server {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// 99 lies above every base used here, so one comparison with the base rejects both non-digits and
// digits too large for it.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Cursor over one line that never reads past its end (lines may hold any bytes).
struct LineCursor {
  const char* p;
  const char* end;
  void SkipSpace() {
    while (p < end && IsSpace(*p)) ++p;
  }
  // "%Ns": at most max non-space characters.
  size_t Token(char* out, size_t max) {
    // `out` must hold max + 1 bytes. A zero byte ends the token and is not skipped as space, so a
    // blank rest of the line or a zero byte next gives 0.
    SkipSpace();
    size_t n = 0;
    while (p < end && n < max && !IsSpace(*p) && *p != '\0') out[n++] = *p++;
    out[n] = '\0';
    return n;
  }
};

// "%li" with base detection, clamped to the 32-bit range of the expiry. False when no digits.
bool ReadExpiry(LineCursor& c, int32_t* out) {
  c.SkipSpace();
  const char* p = c.p;
  bool negative = false;
  if (p < c.end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int base = 10;
  if (p < c.end && *p == '0') {
    // Hex only if a hex digit follows the x: "0x1F" gives 31, "010" gives 8, and "0xg" reads just
    // the 0.
    if (p + 1 < c.end && (p[1] == 'x' || p[1] == 'X') && p + 2 < c.end && DigitValue(p[2]) < 16) {
      base = 16;
      p += 2;
    } else {
      base = 8;
    }
  }
  int64_t value = 0;
  bool any = false;
  while (p < c.end && DigitValue(*p) < base) {
    // Above 2^32 the value stops growing while digits are still consumed, so 64 bits suffice:
    // 99999999999 stops at 9999999999 and is clamped to 2147483647.
    if (value <= INT64_C(0x100000000)) value = value * base + DigitValue(*p);
    ++p;
    any = true;
  }
  if (!any) return false;
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  *out = static_cast<int32_t>(value);
  c.p = p;
  return true;
}

}  // namespace

bool ParseIpv4(const char* text, size_t length, uint32_t* addressNet) {
  uint32_t parts[4];
  size_t count = 0;
  const char* p = text;
  const char* end = text + length;
  while (true) {
    if (p >= end || DigitValue(*p) >= 10) return false;
    int base = 10;
    if (*p == '0') {
      if (p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
      } else {
        base = 8;
      }
    }
    uint64_t value = 0;
    const char* digits = p;
    while (p < end && DigitValue(*p) < base) {
      value = value * base + DigitValue(*p);
      if (value > 0xffffffffu) return false;
      ++p;
    }
    if (p == digits && base != 8) return false;  // "0x" without digits; a lone "0" is octal zero
    if (count == 4) return false;
    parts[count++] = static_cast<uint32_t>(value);
    if (p == end) break;
    if (*p != '.') return false;
    ++p;
  }
  uint32_t host = 0;
  switch (count) {
    case 1: host = parts[0]; break;
    case 2:
      if (parts[0] > 0xff || parts[1] > 0xffffff) return false;
      host = (parts[0] << 24) | parts[1];
      break;
    case 3:
      if (parts[0] > 0xff || parts[1] > 0xff || parts[2] > 0xffff) return false;
      host = (parts[0] << 24) | (parts[1] << 16) | parts[2];
      break;
    default:
      if (parts[0] > 0xff || parts[1] > 0xff || parts[2] > 0xff || parts[3] > 0xff) return false;
      host = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3];
      break;
  }
  // Laid out byte by byte, so the result is in network order whatever the host's byte order.
  const uint8_t bytes[4] = {static_cast<uint8_t>(host >> 24), static_cast<uint8_t>(host >> 16),
                            static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
  std::memcpy(addressNet, bytes, 4);
  return true;
}

bool ParseIpBanLine(const char* line, size_t length, IpBan* out) {
  LineCursor c{line, line + length};
  char token[kIpTokenMax + 1];
  const size_t n = c.Token(token, kIpTokenMax);
  if (n == 0 || !ParseIpv4(token, n, &out->addressNet)) return false;
  out->expiry = kPermanentBan;
  // Without a readable expiry `out` keeps the permanent ban set above.
  ReadExpiry(c, &out->expiry);
  return true;
}

bool ParseGuidBanLine(const char* line, size_t length, GuidBan* out) {
  LineCursor c{line, line + length};
  char token[kGuidTokenMax + 1];
  const size_t n = c.Token(token, kGuidTokenMax);
  if (n < kGuidTokenMax) return false;  // every one of the 16 pairs needs two hex digits
  for (size_t i = 0; i < 16; ++i) {
    const int hi = DigitValue(token[2 * i]);
    const int lo = DigitValue(token[2 * i + 1]);
    if (hi > 15 || lo > 15) return false;
    out->guid[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  out->expiry = kPermanentBan;
  ReadExpiry(c, &out->expiry);
  return true;
}

bool BanActive(int32_t expiry, int64_t nowSeconds) {
  // The comparison is strict: a ban with expiry 1000 is over once the clock shows 1000.
  return expiry == kPermanentBan || static_cast<int64_t>(expiry) > nowSeconds;
}

void BanLists::Clear() {
  // Old entries stay in the arrays but lie beyond the counts, where no match looks.
  ipCount_ = 0;
  guidCount_ = 0;
}

namespace {

// Calls onLine(begin, length) for every line; lines end with LF (a CR before it is white space).
template <typename OnLine>
void ForEachLine(const char* text, size_t size, OnLine onLine) {
  const char* p = text;
  const char* end = text + size;
  while (p < end) {
    // A last line without a line feed still counts; text ending in one yields no extra empty line.
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* lineEnd = eol ? eol : end;
    if (!onLine(p, static_cast<size_t>(lineEnd - p))) return;
    p = eol ? eol + 1 : end;
  }
}

}  // namespace

BanLoad BanLists::LoadIpFile(const char* text, size_t size) {
  BanLoad result = BanLoad::Ok;
  ForEachLine(text, size, [&](const char* line, size_t length) {
    IpBan ban;
    // Lines that do not parse are skipped before the limit is tested, so only a further valid ban
    // gives TooMany; the first kMaxBans stay loaded.
    if (!ParseIpBanLine(line, length, &ban)) return true;
    if (ipCount_ == kMaxBans) {
      result = BanLoad::TooMany;
      return false;
    }
    ip_[ipCount_++] = ban;
    return true;
  });
  return result;
}

BanLoad BanLists::LoadGuidFile(const char* text, size_t size) {
  BanLoad result = BanLoad::Ok;
  ForEachLine(text, size, [&](const char* line, size_t length) {
    // The count is checked once a token was read, before it is converted.
    LineCursor c{line, line + length};
    char token[kGuidTokenMax + 1];
    if (c.Token(token, kGuidTokenMax) == 0) return true;
    // Unlike in the IP list, a line with any token gives TooMany once the table is full, even if
    // it would not parse.
    if (guidCount_ == kMaxBans) {
      result = BanLoad::TooMany;
      return false;
    }
    GuidBan ban;
    if (ParseGuidBanLine(line, length, &ban)) guid_[guidCount_++] = ban;
    return true;
  });
  return result;
}

bool BanLists::MatchIp(uint32_t addressNet, int64_t nowSeconds) const {
  for (size_t i = 0; i < ipCount_; ++i) {
    // An expired match does not end the search, since a later duplicate may still be active.
    if (ip_[i].addressNet == addressNet && BanActive(ip_[i].expiry, nowSeconds)) return true;
  }
  return false;
}

bool BanLists::MatchGuid(const uint8_t (&guid)[16], int64_t nowSeconds) const {
  for (size_t i = 0; i < guidCount_; ++i) {
    if (std::memcmp(guid_[i].guid, guid, 16) == 0 && BanActive(guid_[i].expiry, nowSeconds)) return true;
  }
  return false;
}

}  // namespace tovrel::server
