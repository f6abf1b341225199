// The few cryptographic primitives the modules need, from the platform's library
// (CNG on Windows, OpenSSL on Linux hosts).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tovrel::crypto {

constexpr size_t kMd5Size = 16;
constexpr size_t kSha256Size = 32;
constexpr size_t kP256PublicKeySize = 65;  // uncompressed point: 0x04 || X || Y
constexpr size_t kP256SignatureSize = 64;  // r || s, each 32 bytes big-endian

// MD5 (RFC 1321) of `length` bytes. False only when the platform library fails.
bool Md5(const void* data, size_t length, uint8_t out[kMd5Size]);

// SHA-256 of `length` bytes.
bool Sha256(const void* data, size_t length, uint8_t out[kSha256Size]);

// True when `signature` (r || s) is a valid ECDSA P-256 signature of the SHA-256 digest
// `digest` under `publicKey`. Any malformed key or signature gives false.
bool VerifyP256(const uint8_t publicKey[kP256PublicKeySize], const uint8_t digest[kSha256Size],
                const uint8_t signature[kP256SignatureSize]);

}  // namespace tovrel::crypto
