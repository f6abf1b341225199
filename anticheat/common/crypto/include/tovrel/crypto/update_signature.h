// The signed update file: the module file as built, followed by a trailer that carries the
// signature. A PE loader ignores bytes after the last section, so the file runs as it is.
//
//   offset 0       N bytes   the module
//   offset N       8 bytes   magic "TVUPSIG1"
//   offset N+8     4 bytes   N, little-endian
//   offset N+12   64 bytes   ECDSA P-256 signature r || s over SHA-256 of bytes [0, N+12)
//
// The signature covers everything before it (module, magic and length), so no byte of the
// file can change without breaking it; the file must end exactly after the signature.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tovrel/crypto/crypto.h"

namespace tovrel::crypto {

constexpr char kUpdateTrailerMagic[8] = {'T', 'V', 'U', 'P', 'S', 'I', 'G', '1'};
constexpr size_t kUpdateTrailerSize = 8 + 4 + kP256SignatureSize;  // 76

// The bytes the signature covers (all but the last 64); 0 when the trailer is malformed.
size_t SignedPrefixLength(const uint8_t* file, size_t length);

// True when `file` is a well-formed signed update whose signature verifies under `publicKey`.
bool VerifyUpdateImage(const uint8_t* file, size_t length,
                       const uint8_t publicKey[kP256PublicKeySize]);

// Parses 130 hex digits into an uncompressed P-256 point; false on any other text.
bool ParsePublicKeyHex(const char* hex, uint8_t out[kP256PublicKeySize]);

}  // namespace tovrel::crypto
