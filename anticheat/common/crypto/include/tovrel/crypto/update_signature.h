// The signed update file: the module file as built, followed by a trailer that says what the
// file is and carries the signature. A PE loader ignores bytes after the last section, so the
// file runs as it is.
//
//   offset 0       N bytes   the module
//   offset N       8 bytes   magic "TVUPSIG2"
//   offset N+8     4 bytes   N, little-endian
//   offset N+12    1 byte    module kind: 0 = server module, 1 = client module
//   offset N+13    3 bytes   zero
//   offset N+16    4 bytes   the module's version (its GetVer), little-endian
//   offset N+20   64 bytes   ECDSA P-256 signature r || s over SHA-256 of bytes [0, N+20)
//
// The signature covers everything before it (module, magic, length, kind and version), so no
// byte of the file can change without breaking it, and a file signed as one module and version
// cannot pass for another; the file must end exactly after the signature.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tovrel/crypto/crypto.h"

namespace tovrel::crypto {

constexpr char kUpdateTrailerMagic[8] = {'T', 'V', 'U', 'P', 'S', 'I', 'G', '2'};
constexpr size_t kUpdateIdentityOffset = 8 + 4;  // kind, 3 zero bytes, version
constexpr size_t kUpdateTrailerSize = kUpdateIdentityOffset + 8 + kP256SignatureSize;  // 84

constexpr uint8_t kUpdateKindServer = 0;  // the values of the master's version query
constexpr uint8_t kUpdateKindClient = 1;

// What a signed update file says it is.
struct UpdateIdentity {
  uint8_t kind = 0;      // kUpdateKindServer or kUpdateKindClient
  uint32_t version = 0;  // the version the module's GetVer returns
};

// The bytes the signature covers (all but the last 64); 0 when the trailer is malformed
// (wrong magic or length, reserved bytes not zero, unknown kind).
size_t SignedPrefixLength(const uint8_t* file, size_t length);

// The kind and version in a well-formed trailer (not verified); false when it is malformed.
bool ReadUpdateIdentity(const uint8_t* file, size_t length, UpdateIdentity* identity);

// The trailer for `moduleLength` bytes of module with `identity`, without the signature:
// kUpdateTrailerSize - kP256SignatureSize bytes into `out`.
void WriteUnsignedTrailer(size_t moduleLength, const UpdateIdentity& identity,
                          uint8_t out[kUpdateTrailerSize - kP256SignatureSize]);

// True when `file` is a well-formed signed update whose signature verifies under `publicKey`;
// then `identity` (when not null) receives its signed kind and version.
bool VerifyUpdateImage(const uint8_t* file, size_t length,
                       const uint8_t publicKey[kP256PublicKeySize],
                       UpdateIdentity* identity = nullptr);

// "server" or "client" for a kind byte (for messages).
const char* UpdateKindName(uint8_t kind);

// Parses 130 hex digits into an uncompressed P-256 point; false on any other text.
bool ParsePublicKeyHex(const char* hex, uint8_t out[kP256PublicKeySize]);

}  // namespace tovrel::crypto
