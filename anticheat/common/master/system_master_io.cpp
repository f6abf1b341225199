#include "system_master_io.h"

#include <cstring>

#include "master_protocol.h"
#include "socket_api.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"

namespace tovrel::master {
namespace {

// False when the file is missing, unreadable or larger than `maxBytes`.
bool ReadWholeFile(const std::string& path, size_t maxBytes, std::string* out) {
  std::FILE* f = OpenUtf8File(path, false);
  if (f == nullptr) return false;
  out->clear();
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, f);
    if (got == 0) break;
    if (out->size() + got > maxBytes) {
      ok = false;
      break;
    }
    out->append(buffer, got);
  }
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

bool SystemMasterIo::CreateUpdateFile(const std::string& path, FileId* out) {
  std::FILE* f = OpenUtf8File(path, true);
  if (f == nullptr) return false;
  *out = f;
  return true;
}

bool SystemMasterIo::WriteUpdateFile(FileId file, const uint8_t* data, size_t length) {
  return std::fwrite(data, 1, length, static_cast<std::FILE*>(file)) == length;
}

bool SystemMasterIo::CloseUpdateFile(FileId file) { return std::fclose(static_cast<std::FILE*>(file)) == 0; }

bool SystemMasterIo::VerifyUpdateFile(const std::string& path, crypto::UpdateIdentity* signedFor) {
  if (!haveKey_) return false;
  std::string bytes;
  if (!ReadWholeFile(path, protocol::kMaxUpdateSize, &bytes)) return false;
  return crypto::VerifyUpdateImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), key_, signedFor);
}

bool SystemMasterIo::ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) {
  return ReadWholeFile(path, maxBytes, out);
}

}  // namespace tovrel::master
