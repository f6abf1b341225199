// CNG (bcrypt) back end of the crypto primitives.
#include "tovrel/crypto/crypto.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstring>

namespace tovrel::crypto {
namespace {

// The && chain stops at the first failing step, and both handles are released after it whatever
// the result. hash stays null when its creation failed, hence the test before destroying it.
bool Hash(LPCWSTR algorithm, const void* data, size_t length, uint8_t* out, ULONG outSize) {
  // BCryptHashData takes a 32-bit length. Without this test the cast would cut 0x100000005 down to
  // 5 and hash only the first five bytes.
  if (length > 0xFFFFFFFFu) return false;
  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, algorithm, nullptr, 0))) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = BCRYPT_SUCCESS(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0)) &&
            BCRYPT_SUCCESS(BCryptHashData(hash, static_cast<PUCHAR>(const_cast<void*>(data)),
                                          static_cast<ULONG>(length), 0)) &&
            BCRYPT_SUCCESS(BCryptFinishHash(hash, out, outSize, 0));
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  return ok;
}

}  // namespace

bool Md5(const void* data, size_t length, uint8_t out[kMd5Size]) {
  return Hash(BCRYPT_MD5_ALGORITHM, data, length, out, kMd5Size);
}

bool Sha256(const void* data, size_t length, uint8_t out[kSha256Size]) {
  return Hash(BCRYPT_SHA256_ALGORITHM, data, length, out, kSha256Size);
}

bool VerifyP256(const uint8_t publicKey[kP256PublicKeySize], const uint8_t digest[kSha256Size],
                const uint8_t signature[kP256SignatureSize]) {
  // The CNG blob has no place for the format byte, so it is checked here and then left out of the
  // copy below.
  if (publicKey[0] != 0x04) return false;
  // BCRYPT_ECCKEY_BLOB followed by X and Y.
  uint8_t blob[sizeof(BCRYPT_ECCKEY_BLOB) + 64];
  BCRYPT_ECCKEY_BLOB header;
  header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
  // cbKey is the size of one coordinate, so 2 * 32 = 64 bytes must follow the header.
  header.cbKey = 32;
  std::memcpy(blob, &header, sizeof header);
  std::memcpy(blob + sizeof header, publicKey + 1, 64);

  BCRYPT_ALG_HANDLE alg = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)))
    return false;
  BCRYPT_KEY_HANDLE key = nullptr;
  bool ok = false;
  // ok stays false when the import fails; the key handle exists, and is destroyed, only when it
  // succeeds.
  if (BCRYPT_SUCCESS(BCryptImportKeyPair(alg, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob,
                                         sizeof blob, 0))) {
    // CNG takes r || s as it stands, so no DER step is needed here. ECDSA has no padding, hence
    // the null padding info. A mismatch comes back as a failure status, which gives false just as
    // an error does.
    ok = BCRYPT_SUCCESS(BCryptVerifySignature(key, nullptr, const_cast<PUCHAR>(digest),
                                              kSha256Size, const_cast<PUCHAR>(signature),
                                              kP256SignatureSize, 0));
    BCryptDestroyKey(key);
  }
  BCryptCloseAlgorithmProvider(alg, 0);
  return ok;
}

}  // namespace tovrel::crypto
