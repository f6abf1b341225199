// Platform crypto (CNG or OpenSSL) and the signed update trailer.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "signed_update_fixture.h"
#include "tovrel/crypto/crypto.h"
#include "tovrel/crypto/update_signature.h"

namespace tovrel::crypto {
namespace {

// Checks the digest functions, the parsing of a public key from hex and the check of an update
// image, which is a module followed by a signed trailer. The fixture parses the development key
// and copies a good image before each of its tests; failing cases then change a copy of that image
// or of the key. The constant is an uncompressed point: the byte 04 and two halves of 32 bytes, so
// 130 digits.
constexpr char kDevKeyHex[] =
    "04dac9e435e3397edece8c2d3b318924511b5581d6470bc3b2fdf2d74bfa230a5b"
    "4ce72e28a2e81457f718715d2ed6ca8751fd7822185390e08dcd853b91c7f0c2";

// Each byte takes two digits, and snprintf adds a terminator, hence the buffer of three.
std::string Hex(const uint8_t* p, size_t n) {
  std::string out;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

TEST(CryptoDigests, KnownVectors) {
  // The last input contains a zero byte, so its length 4 is given; without it the string would end
  // after two characters. A null sha256 skips that digest.
  const struct {
    std::string input;
    const char* md5;
    const char* sha256;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("QV\0\x01", 4), "f0f9dc3d0af66a4fabd1e95e86873a45", nullptr},
  };
  for (const auto& c : cases) {
    uint8_t md5[kMd5Size];
    ASSERT_TRUE(Md5(c.input.data(), c.input.size(), md5));
    EXPECT_EQ(Hex(md5, sizeof md5), c.md5) << c.input;
    if (c.sha256) {
      uint8_t sha[kSha256Size];
      ASSERT_TRUE(Sha256(c.input.data(), c.input.size(), sha));
      EXPECT_EQ(Hex(sha, sizeof sha), c.sha256);
    }
  }
}

class UpdateSignatureTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running with an unset key.
  void SetUp() override { ASSERT_TRUE(ParsePublicKeyHex(kDevKeyHex, key)); }
  bool Verify(const std::vector<uint8_t>& file) { return VerifyUpdateImage(file.data(), file.size(), key); }
  uint8_t key[kP256PublicKeySize];
  std::vector<uint8_t> good{fixture_dev_bin, fixture_dev_bin + fixture_dev_bin_len};
};

TEST_F(UpdateSignatureTest, SignedByTheUpdateKeyVerifiesAndNamesItsModuleAndVersion) {
  UpdateIdentity identity;
  EXPECT_TRUE(VerifyUpdateImage(good.data(), good.size(), key, &identity));
  EXPECT_EQ(identity.kind, kUpdateKindServer);
  EXPECT_EQ(identity.version, 70u);
  // The signature covers everything before it, the other trailer fields included.
  EXPECT_EQ(SignedPrefixLength(good.data(), good.size()), good.size() - kP256SignatureSize);
}

TEST_F(UpdateSignatureTest, AnyChangedByteBreaksIt) {
  // Module, magic, length, kind, version and both halves of the signature: a file signed as one
  // module and version cannot be relabelled as another.
  const size_t module = good.size() - kUpdateTrailerSize;
  // `module` is the length of the module part, so it is also the offset of the trailer's first
  // byte. The signature starts 20 bytes further and its second half at 52.
  for (size_t at : {size_t{0}, module - 1, module, module + 8, module + 12, module + 16, module + 19, module + 20,
                    module + 52, good.size() - 1}) {
    std::vector<uint8_t> file = good;
    // Flipping one bit changes the byte whatever its value was.
    file[at] ^= 0x01;
    EXPECT_FALSE(Verify(file)) << "byte " << at;
  }
}

TEST_F(UpdateSignatureTest, WrongKeyOrWrongShapeFails) {
  EXPECT_FALSE(Verify({fixture_other_bin, fixture_other_bin + fixture_other_bin_len}));
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  // The trailer is found from the end of the file, so one byte more or less moves its fields.
  EXPECT_FALSE(Verify(longer));
  EXPECT_FALSE(Verify({good.begin(), good.end() - 1}));
  EXPECT_FALSE(Verify({good.end() - static_cast<long>(kUpdateTrailerSize), good.end()}));  // module cut off
  EXPECT_FALSE(Verify({}));
  EXPECT_FALSE(VerifyUpdateImage(nullptr, 0, key));

  // An unknown kind or a reserved byte set: malformed before any signature check.
  for (size_t at : {size_t{12}, size_t{13}, size_t{15}}) {
    std::vector<uint8_t> file = good;
    file[good.size() - kUpdateTrailerSize + at] = 2;
    EXPECT_EQ(SignedPrefixLength(file.data(), file.size()), 0u) << at;
  }

  std::vector<uint8_t> zeroSignature = good;
  std::memset(zeroSignature.data() + good.size() - kP256SignatureSize, 0, kP256SignatureSize);
  EXPECT_FALSE(Verify(zeroSignature));

  uint8_t notOnCurve[kP256PublicKeySize];
  std::memcpy(notOnCurve, key, sizeof key);
  // The prefix and first coordinate stay as they were; the second coordinate no longer fits them.
  notOnCurve[64] ^= 1;
  EXPECT_FALSE(VerifyUpdateImage(good.data(), good.size(), notOnCurve));
}

TEST(PublicKeyHex, OnlyAnUncompressedPointParses) {
  uint8_t key[kP256PublicKeySize];
  EXPECT_TRUE(ParsePublicKeyHex(kDevKeyHex, key));
  EXPECT_EQ(key[0], 0x04);
  EXPECT_EQ(key[64], 0xc2);
  std::string upper(kDevKeyHex);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(ParsePublicKeyHex(upper.c_str(), key));
  // In order: empty, prefix missing, prefix of a compressed point at full length, one byte too
  // many, and a digit that is not hex.
  for (std::string bad : {std::string(""), std::string(kDevKeyHex).substr(2), "02" + std::string(kDevKeyHex).substr(2),
                          std::string(kDevKeyHex) + "00", std::string(kDevKeyHex).replace(10, 1, "g")}) {
    EXPECT_FALSE(ParsePublicKeyHex(bad.c_str(), key)) << bad;
  }
  EXPECT_FALSE(ParsePublicKeyHex(nullptr, key));
}

}  // namespace
}  // namespace tovrel::crypto
