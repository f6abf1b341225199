/*
 * Supplies the tests with modules signed by the development key, loopback connections and
 * throwaway folders. Signing reads the private key from the source tree, while the public key
 * comes from the build's own hex constant, so the two must stay a pair. Failures in signing, key
 * parsing and connecting are reported through EXPECT, which lets the calling test run on.
 */
#include "master_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <filesystem>
#include <fstream>

#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"
#include "update_signer.h"

namespace tovrel::mastersrv::testing {

std::string DevKeyPath() { return std::string(TOVREL_SOURCE_DIR) + "/tools/tovrel-fake-master/keys/dev_update_key.pem"; }

const uint8_t* DevPublicKey() {
  // Static, so the returned pointer stays valid for the whole run and the hex is parsed only on
  // the first call.
  static uint8_t key[crypto::kP256PublicKeySize];
  static const bool parsed = crypto::ParsePublicKeyHex(master::kUpdatePublicKeyHex, key);
  EXPECT_TRUE(parsed);
  return key;
}

std::vector<uint8_t> SignedModule(size_t size, uint8_t fill, const crypto::UpdateIdentity& identity) {
  std::vector<uint8_t> module(size, fill);
  std::vector<uint8_t> signedFile;
  std::string error;
  EXPECT_TRUE(SignUpdate(module, identity, DevKeyPath(), &signedFile, &error)) << error;
  return signedFile;
}

int ConnectLoopback(uint16_t port, const std::string& source) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (!source.empty()) {
    sockaddr_in from{};
    // The port stays zero, so the system picks a free one.
    from.sin_family = AF_INET;
    EXPECT_EQ(inet_pton(AF_INET, source.c_str(), &from.sin_addr), 1) << source;
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from), 0) << source;
  }
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  return fd;
}

TempFolder::TempFolder() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/tovrel-master-test.XXXXXX";
  path_ = ::mkdtemp(pattern);
}

TempFolder::~TempFolder() {
  // With an error code, remove_all reports failure without throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempFolder::Write(const std::string& name, const std::string& text) const {
  Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

void TempFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  // Replaced by rename, as an operator's publishing step would.
  const std::string temp = path_ + "/." + name + ".tmp";
  {
    // The inner block closes the stream, and so flushes it, before the rename makes the file
    // visible under its final name.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::filesystem::rename(temp, path_ + "/" + name);
}

}  // namespace tovrel::mastersrv::testing
