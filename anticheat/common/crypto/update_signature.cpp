// The signed update trailer: layout checks and verification.
#include "tovrel/crypto/update_signature.h"

#include <cstring>

namespace tovrel::crypto {
namespace {

// Each byte is widened to unsigned before its shift, since a promoted int could overflow into the
// sign bit at << 24. Bytes 34 12 00 00 give 0x1234 whatever the host's byte order.
uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void WriteLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The trailer is located from the end of the file. With 1084 bytes the module length is 1084 - 84
// = 1000, the trailer starts at 1000 and must itself say 1000, and the result is 1020. Even an
// empty module gives 20, so 0 can only mean malformed.
size_t SignedPrefixLength(const uint8_t* file, size_t length) {
  if (file == nullptr || length < kUpdateTrailerSize) return 0;
  const size_t moduleLength = length - kUpdateTrailerSize;
  const uint8_t* trailer = file + moduleLength;
  if (std::memcmp(trailer, kUpdateTrailerMagic, sizeof kUpdateTrailerMagic) != 0) return 0;
  if (ReadLe32(trailer + sizeof kUpdateTrailerMagic) != moduleLength) return 0;
  const uint8_t* identity = trailer + kUpdateIdentityOffset;
  if (identity[0] > kUpdateKindClient || identity[1] != 0 || identity[2] != 0 || identity[3] != 0) return 0;
  return length - kP256SignatureSize;
}

bool ReadUpdateIdentity(const uint8_t* file, size_t length, UpdateIdentity* identity) {
  if (SignedPrefixLength(file, length) == 0) return false;
  // The subtraction cannot wrap: SignedPrefixLength has already refused files shorter than the
  // trailer.
  const uint8_t* p = file + (length - kUpdateTrailerSize) + kUpdateIdentityOffset;
  identity->kind = p[0];
  identity->version = ReadLe32(p + 4);
  return true;
}

void WriteUnsignedTrailer(size_t moduleLength, const UpdateIdentity& identity,
                          uint8_t out[kUpdateTrailerSize - kP256SignatureSize]) {
  std::memcpy(out, kUpdateTrailerMagic, sizeof kUpdateTrailerMagic);
  WriteLe32(out + sizeof kUpdateTrailerMagic, static_cast<uint32_t>(moduleLength));
  uint8_t* p = out + kUpdateIdentityOffset;
  p[0] = identity.kind;
  // The three bytes must be zero, or SignedPrefixLength refuses the file.
  p[1] = p[2] = p[3] = 0;
  WriteLe32(p + 4, identity.version);
}

// Layout comes first, then the hash, then the signature; identity is written only after all three
// pass, so a refused file leaves the caller's value untouched.
bool VerifyUpdateImage(const uint8_t* file, size_t length,
                       const uint8_t publicKey[kP256PublicKeySize], UpdateIdentity* identity) {
  const size_t signedLength = SignedPrefixLength(file, length);
  if (signedLength == 0) return false;
  uint8_t digest[kSha256Size];
  if (!Sha256(file, signedLength, digest)) return false;
  // The signature starts where the signed bytes end, and the layout check guarantees exactly 64
  // bytes there.
  if (!VerifyP256(publicKey, digest, file + signedLength)) return false;
  return identity == nullptr || ReadUpdateIdentity(file, length, identity);
}

const char* UpdateKindName(uint8_t kind) {
  return kind == kUpdateKindServer ? "server" : kind == kUpdateKindClient ? "client" : "unknown";
}

bool ParsePublicKeyHex(const char* hex, uint8_t out[kP256PublicKeySize]) {
  // Exactly 2 * 65 = 130 characters are required, which keeps both indexes in the loop inside the
  // string.
  if (hex == nullptr || std::strlen(hex) != 2 * kP256PublicKeySize) return false;
  for (size_t i = 0; i < kP256PublicKeySize; ++i) {
    const int hi = HexDigit(hex[2 * i]);
    const int lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // The first digit of a pair is the high half: "a7" gives 10 << 4 | 7 = 0xA7.
    out[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // Only the uncompressed form is accepted. When the result is false, out may already hold some
  // decoded bytes.
  return out[0] == 0x04;
}

}  // namespace tovrel::crypto
