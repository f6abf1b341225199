/*
 * Resolves host names to IPv4, checks a downloaded image against a P-256 key and reads small files
 * whole. The constructor settles the key once and records whether there is one; VerifyUpdate
 * depends on that, while name resolution and file reading use no object state.
 */
#include "system_master_io.h"

#include <cstring>

#include "socket_api.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"

namespace tovrel::master {
namespace {

// False when the file is missing, unreadable or larger than `maxBytes`.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string* out) {
  std::FILE* f = OpenUtf8FileForReading(path);
  if (f == nullptr) return false;
  out->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    if (got == 0) break;
    // Tested before appending, so `out` never grows past the limit; a file of exactly `maxBytes`
    // passes.
    if (out->size() + got > maxBytes) {
      ok = false;
      break;
    }
    out->append(buffer, got);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart and must be asked
  // before fclose.
  if (std::ferror(f)) ok = false;
  std::fclose(f);
  return ok;
}

}  // namespace

SystemMasterIo::SystemMasterIo(const uint8_t* updatePublicKey) {
  if (updatePublicKey != nullptr) {
    std::memcpy(key_, updatePublicKey, sizeof key_);
    haveKey_ = true;
  } else {
    // A setting that does not parse leaves haveKey_ false, and VerifyUpdate then refuses every
    // image.
    haveKey_ = crypto::ParsePublicKeyHex(kUpdatePublicKeyHex, key_);
  }
}

bool SystemMasterIo::ResolveIpv4(const char* host, uint32_t* addressNet) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
  bool found = false;
  for (addrinfo* ai = result; ai != nullptr; ai = ai->ai_next) {
    if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in sin;
      std::memcpy(&sin, ai->ai_addr, sizeof sin);
      *addressNet = sin.sin_addr.s_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(result);
  return found;
}

bool SystemMasterIo::VerifyUpdate(const uint8_t* image, size_t length, crypto::UpdateIdentity* signedFor) {
  return haveKey_ && crypto::VerifyUpdateImage(image, length, key_, signedFor);
}

bool SystemMasterIo::ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) {
  return ReadWholeFile(path, maxBytes, out);
}

}  // namespace tovrel::master
