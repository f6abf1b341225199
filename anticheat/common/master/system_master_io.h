// What the Winsock and the BSD-socket back ends of the master seam share: name resolution, the
// verification of a download by the update key, small files read whole. Each back end adds its
// sockets, clock, module path and update file, and opens files by their UTF-8 paths its own way.
#pragma once
#include <cstdio>

#include "tovrel/crypto/crypto.h"
#include "tovrel/master/master_io.h"

namespace tovrel::master {

// fopen of a UTF-8 path, binary, for reading.
std::FILE* OpenUtf8FileForReading(const std::string& path);

class SystemMasterIo : public MasterIo {
 public:
  // `updatePublicKey`: the uncompressed P-256 point; null takes the build setting.
  explicit SystemMasterIo(const uint8_t* updatePublicKey);

  bool ResolveIpv4(const char* host, uint32_t* addressNet) override;
  bool VerifyUpdate(const uint8_t* image, size_t length, crypto::UpdateIdentity* signedFor) override;
  bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) override;

 private:
  uint8_t key_[crypto::kP256PublicKeySize] = {};
  bool haveKey_ = false;
};

}  // namespace tovrel::master
