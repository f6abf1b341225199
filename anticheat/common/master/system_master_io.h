// What the Winsock and the BSD-socket back ends of the master seam share: name resolution, the
// update file and its verification by the update key, small files read whole. Each back end adds
// its sockets, clock and module path, and opens files by their UTF-8 paths its own way.
#pragma once
#include <cstdio>

#include "tovrel/crypto/crypto.h"
#include "tovrel/master/master_io.h"

namespace tovrel::master {

// fopen of a UTF-8 path, binary, for reading or for writing (created or truncated).
std::FILE* OpenUtf8File(const std::string& path, bool forWriting);

class SystemMasterIo : public MasterIo {
 public:
  // `updatePublicKey`: the uncompressed P-256 point; null takes the build setting.
  explicit SystemMasterIo(const uint8_t* updatePublicKey);

  bool ResolveIpv4(const char* host, uint32_t* addressNet) override;
  bool CreateUpdateFile(const std::string& path, FileId* out) override;
  bool WriteUpdateFile(FileId file, const uint8_t* data, size_t length) override;
  bool CloseUpdateFile(FileId file) override;
  bool VerifyUpdateFile(const std::string& path, crypto::UpdateIdentity* signedFor) override;
  bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string* out) override;

 private:
  uint8_t key_[crypto::kP256PublicKeySize] = {};
  bool haveKey_ = false;
};

}  // namespace tovrel::master
