// Shared pieces of the master's tests: the development key, signed files, temporary folders.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "master_catalog.h"
#include "tovrel/crypto/update_signature.h"

namespace tovrel::mastersrv::testing {

// The development key pair (its public half is the build default).
std::string DevKeyPath();
const uint8_t* DevPublicKey();

// A module-like file of `size` bytes with a signature trailer made with the development key for
// the module kind and version of `identity`.
std::vector<uint8_t> SignedModule(size_t size, uint8_t fill, const crypto::UpdateIdentity& identity);

// A TCP connection to 127.0.0.1:port, from `source` when given: another loopback address (all of
// 127/8 is), so a test can be several peers (a failed connect is a test failure).
int ConnectLoopback(uint16_t port, const std::string& source = "");

// A fresh empty folder under /tmp, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::string& Path() const { return path_; }
  void Write(const std::string& name, const std::string& text) const;
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::string path_;
};

}  // namespace tovrel::mastersrv::testing
