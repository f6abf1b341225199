#include "connection_secrets.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace tovrel::mastersrv {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoded and lower-cased, as a parameter name is compared.
std::string DecodedName(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      c = static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    }
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> ConnectionPasswordSpans(const std::string& url) {
  std::vector<std::pair<size_t, size_t>> spans;
  // scheme://user:password@host...: the user info ends at the last '@'. Looking no further than
  // that (not stopping at a '/' or '?' a password might hold) can only hide too much, never show it.
  const size_t schemeEnd = url.find("://");
  size_t queryFrom = 0;
  if (schemeEnd != std::string::npos) {
    const size_t authority = schemeEnd + 3;
    const size_t at = url.rfind('@');
    const size_t colon = url.find(':', authority);
    if (at != std::string::npos && at > authority && colon < at) {
      spans.emplace_back(colon + 1, at - colon - 1);
      queryFrom = at + 1;
    }
  }
  // ...?password=secret&sslpassword=...
  const size_t query = url.find('?', queryFrom);
  if (query == std::string::npos) return spans;
  for (size_t at = query + 1; at < url.size();) {
    const size_t end = std::min(url.find('&', at), url.size());
    const size_t equals = url.find('=', at);
    if (equals < end && DecodedName(url.substr(at, equals - at)).find("password") != std::string::npos) {
      spans.emplace_back(equals + 1, end - equals - 1);
    }
    at = end + 1;
  }
  return spans;
}

std::string RedactConnectionString(const std::string& url) {
  std::string out;
  size_t from = 0;
  for (const auto& [at, length] : ConnectionPasswordSpans(url)) {
    out += url.substr(from, at - from) + "***";
    from = at + length;
  }
  return out + url.substr(from);
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) {
    *error = "cannot read the password file " + path;
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    *error = "the password file " + path + " starts with an empty line";
    return false;
  }
  *password = line;
  return true;
}

}  // namespace tovrel::mastersrv
