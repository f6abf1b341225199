// The signing library behind tovrel-sign: key pairs, the public key text, signed files that the
// modules' check accepts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "master_fixture.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"
#include "update_signer.h"

namespace tovrel::mastersrv {
namespace {

using testing::TempFolder;

// Checks key files and signed files against each other, using the same VerifyUpdateImage that
// accepts or rejects a module's update. Keys are created in temporary folders, while the
// development key pair is read from the source tree. GenerateUpdateKey writes a PEM file and
// returns the public key as hex, PublicKeyHexOf derives that text again from a file, and
// SignUpdate appends a trailer carrying the kind and version.
TEST(UpdateSigner, DevKeyGivesTheBuildDefaultPublicKey) {
  std::string hex;
  std::string error;
  ASSERT_TRUE(PublicKeyHexOf(testing::DevKeyPath(), &hex, &error)) << error;
  EXPECT_EQ(hex, master::kUpdatePublicKeyHex);
  // The public PEM beside it gives the same text.
  const std::string pub = std::string(TOVREL_SOURCE_DIR) + "/tools/tovrel-fake-master/keys/dev_update_key.pub.pem";
  ASSERT_TRUE(PublicKeyHexOf(pub, &hex, &error)) << error;
  EXPECT_EQ(hex, master::kUpdatePublicKeyHex);
}

TEST(UpdateSigner, NewKeySignsFilesThatVerifyOnlyUnderItself) {
  TempFolder keys;
  const std::string path = keys.Path() + "/studio.pem";
  std::string hex;
  std::string error;
  ASSERT_TRUE(GenerateUpdateKey(path, &hex, &error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The private key may be readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string again;
  ASSERT_TRUE(PublicKeyHexOf(path, &again, &error));
  // Deriving the text from the stored file proves that the file holds the key whose hex was
  // returned.
  EXPECT_EQ(again, hex);

  uint8_t key[crypto::kP256PublicKeySize];
  ASSERT_TRUE(crypto::ParsePublicKeyHex(hex.c_str(), key));
  std::vector<uint8_t> signedFile;
  ASSERT_TRUE(SignUpdate(std::vector<uint8_t>(4096, 7), {crypto::kUpdateKindClient, 131}, path, &signedFile, &error))
      << error;
  // The image keeps its 4096 bytes and grows by exactly one trailer.
  EXPECT_EQ(signedFile.size(), 4096 + crypto::kUpdateTrailerSize);
  crypto::UpdateIdentity identity;
  EXPECT_TRUE(crypto::VerifyUpdateImage(signedFile.data(), signedFile.size(), key, &identity));
  EXPECT_EQ(identity.kind, crypto::kUpdateKindClient);
  EXPECT_EQ(identity.version, 131u);
  // The same bytes fail under another key, so the earlier success depends on the key and not just
  // on a well-formed trailer.
  EXPECT_FALSE(crypto::VerifyUpdateImage(signedFile.data(), signedFile.size(), testing::DevPublicKey()));
}

TEST(UpdateSigner, NeverOverwritesAKeyAndRefusesWrongKeys) {
  TempFolder keys;
  const std::string path = keys.Path() + "/studio.pem";
  std::string hex;
  std::string error;
  ASSERT_TRUE(GenerateUpdateKey(path, &hex, &error));
  std::string second;
  // The path is taken, so the call must fail and leave the file alone; deriving the hex again
  // afterwards confirms it.
  EXPECT_FALSE(GenerateUpdateKey(path, &second, &error));
  EXPECT_NE(error.find("File exists"), std::string::npos) << error;
  std::string after;
  ASSERT_TRUE(PublicKeyHexOf(path, &after, &error));
  EXPECT_EQ(after, hex);  // the studio's key is untouched

  keys.Write("junk.pem", std::string("not a key\n"));
  std::vector<uint8_t> out;
  // A file that is no PEM and a path that does not exist both end in a plain false.
  EXPECT_FALSE(SignUpdate({1, 2, 3}, {}, keys.Path() + "/junk.pem", &out, &error));
  EXPECT_FALSE(SignUpdate({1, 2, 3}, {}, keys.Path() + "/missing.pem", &out, &error));
  // A public key cannot sign.
  EXPECT_FALSE(SignUpdate({1, 2, 3}, {}, std::string(TOVREL_SOURCE_DIR) + "/tools/tovrel-fake-master/keys/dev_update_key.pub.pem",
                          &out, &error));
}

}  // namespace
}  // namespace tovrel::mastersrv
