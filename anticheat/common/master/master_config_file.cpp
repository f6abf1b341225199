// "tovrel.cfg": the operator's master host and port.
#include "tovrel/master/master_config_file.h"

#include <cstdio>
#include <cstring>

#include "tovrel/master/master_settings.h"

namespace tovrel::master {
namespace {

// Builds the endpoint the module connects to from built-in defaults and an optional settings file
// in the module's own folder. Each accepted line overwrites one field, so a missing file, an
// absent key or a rejected value leaves the earlier setting in force. Lines, keys and values are
// spans pointing into the caller's text, which must outlive the parse and needs no terminator. Bad
// lines are counted and reported through the print callback, and parsing goes on with the next
// one.
constexpr char kKeyHost[] = "master_host";
constexpr char kKeyPort[] = "master_port";

struct Span {
  const char* data;
  size_t size;
  bool Is(const char* text) const {
    // The length is compared first, so a mere prefix of a key does not match and memcmp stays
    // inside both buffers.
    return std::strlen(text) == size && std::memcmp(data, text, size) == 0;
  }
};

// '\r' counts as blank so that files with CRLF line ends parse like those with plain '\n'.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

Span Trim(Span s) {
  while (s.size > 0 && IsBlank(s.data[0])) { ++s.data; --s.size; }
  while (s.size > 0 && IsBlank(s.data[s.size - 1])) --s.size;
  return s;
}

// Letters, digits, '-' and '.': DNS names and dotted IPv4 addresses.
bool ValidHost(Span s) {
  if (s.size == 0 || s.size > kMaxHostNameLength) return false;
  for (size_t i = 0; i < s.size; ++i) {
    const char c = s.data[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool ParsePort(Span s, uint16_t* port) {
  // Five digits reach at most 99999, so the sum below cannot overflow. Leading zeros count:
  // "02313" is accepted, "002313" is not.
  if (s.size == 0 || s.size > 5) return false;
  uint32_t value = 0;
  for (size_t i = 0; i < s.size; ++i) {
    if (s.data[i] < '0' || s.data[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(s.data[i] - '0');
  }
  // The port is written only after this check, so "70000" leaves the caller's value untouched.
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

void Report(PrintFn print, void* context, const char* text) {
  if (print) print(context, text);
}

// Printable form of a key for a message: at most 40 bytes, odd bytes shown as '?'.
std::string Shown(Span s) {
  std::string out;
  for (size_t i = 0; i < s.size && i < 40; ++i) {
    const unsigned char c = static_cast<unsigned char>(s.data[i]);
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  return out;
}

}  // namespace

MasterEndpoint DefaultMasterEndpoint() {
  MasterEndpoint endpoint;
  endpoint.host = kDefaultMasterHost;
  endpoint.port = kDefaultMasterPort;
  return endpoint;
}

// Returns the number of rejected lines. The endpoint must be filled beforehand, and when a key is
// repeated the last valid value wins.
int ParseMasterConfig(const char* text, size_t length, MasterEndpoint* endpoint, PrintFn print,
                      void* printContext) {
  int problems = 0;
  unsigned lineNumber = 0;
  size_t pos = 0;
  char message[128];
  while (pos < length) {
    const void* newline = std::memchr(text + pos, '\n', length - pos);
    // A last line without '\n' ends at `length`; `pos` then becomes length + 1, which ends the
    // loop.
    const size_t end = newline ? static_cast<size_t>(static_cast<const char*>(newline) - text) : length;
    const Span line = Trim({text + pos, end - pos});
    pos = end + 1;
    ++lineNumber;
    // '#' starts a comment only at the beginning of a line; after a value it becomes part of that
    // value.
    if (line.size == 0 || line.data[0] == '#') continue;

    const void* equals = std::memchr(line.data, '=', line.size);
    if (equals == nullptr) {
      std::snprintf(message, sizeof message, "%s line %u: expected key=value", kConfigFileName, lineNumber);
      Report(print, printContext, message);
      ++problems;
      continue;
    }
    // For "master_port = 2400" the '=' is at index 12: the key is 12 bytes before trimming, the
    // value 18 - 12 - 1 = 5.
    const size_t keySize = static_cast<size_t>(static_cast<const char*>(equals) - line.data);
    const Span key = Trim({line.data, keySize});
    const Span value = Trim({line.data + keySize + 1, line.size - keySize - 1});

    if (key.Is(kKeyHost)) {
      if (ValidHost(value)) {
        endpoint->host.assign(value.data, value.size);
        continue;
      }
    } else if (key.Is(kKeyPort)) {
      if (ParsePort(value, &endpoint->port)) continue;
    } else {
      std::snprintf(message, sizeof message, "%s line %u: unknown key '%s'", kConfigFileName, lineNumber,
                    Shown(key).c_str());
      Report(print, printContext, message);
      ++problems;
      continue;
    }
    // Reached only by a known key whose value was refused; accepted values have already continued.
    std::snprintf(message, sizeof message, "%s line %u: bad value for %s", kConfigFileName, lineNumber,
                  Shown(key).c_str());
    Report(print, printContext, message);
    ++problems;
  }
  return problems;
}

MasterEndpoint LoadMasterEndpoint(MasterIo& io, PrintFn print, void* printContext) {
  MasterEndpoint endpoint = DefaultMasterEndpoint();
  std::string modulePath;
  if (!io.ModulePath(&modulePath)) return endpoint;
  const size_t slash = modulePath.find_last_of("/\\");
  // The separator is kept so the file name can be appended directly. A path without one gives an
  // empty folder, hence a relative file name.
  const std::string folder = slash == std::string::npos ? std::string() : modulePath.substr(0, slash + 1);
  std::string text;
  if (io.ReadSmallFile(folder + kConfigFileName, kMaxConfigFileSize, &text)) {
    ParseMasterConfig(text.data(), text.size(), &endpoint, print, printContext);
  }
  return endpoint;
}

}  // namespace tovrel::master
