// OpenSSL back end of the crypto primitives.
#include "tovrel/crypto/crypto.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace tovrel::crypto {
namespace {

// These deleters let unique_ptr release the OpenSSL objects on every early return.
struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct SigFree {
  void operator()(ECDSA_SIG* p) const { ECDSA_SIG_free(p); }
};

// EVP_Digest writes the full digest, so out needs room for all of it: 16 bytes for MD5, 32 for
// SHA-256.
bool Digest(const EVP_MD* md, const void* data, size_t length, uint8_t* out) {
  unsigned int size = 0;
  return EVP_Digest(data, length, out, &size, md, nullptr) == 1;
}

// Builds a public key object from the raw point; null when any OpenSSL step fails.
std::unique_ptr<EVP_PKEY, PkeyFree> LoadP256(const uint8_t publicKey[kP256PublicKeySize]) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1) return nullptr;
  char group[] = "prime256v1";
  // The parameter array holds pointers, not copies, so group and publicKey must outlive the
  // fromdata call. A size of 0 for the group name makes OpenSSL measure the string itself.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                        const_cast<uint8_t*>(publicKey), kP256PublicKeySize),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1) return nullptr;
  return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

}  // namespace

bool Md5(const void* data, size_t length, uint8_t out[kMd5Size]) {
  return Digest(EVP_md5(), data, length, out);
}

bool Sha256(const void* data, size_t length, uint8_t out[kSha256Size]) {
  return Digest(EVP_sha256(), data, length, out);
}

bool VerifyP256(const uint8_t publicKey[kP256PublicKeySize], const uint8_t digest[kSha256Size],
                const uint8_t signature[kP256SignatureSize]) {
  // 0x04 marks an uncompressed point, the one form with both X and Y in 65 bytes; other encodings
  // stop here.
  if (publicKey[0] != 0x04) return false;
  auto key = LoadP256(publicKey);
  if (!key) return false;

  // OpenSSL verifies DER; the trailer carries r || s.
  std::unique_ptr<ECDSA_SIG, SigFree> sig(ECDSA_SIG_new());
  if (!sig) return false;
  BIGNUM* r = BN_bin2bn(signature, 32, nullptr);
  BIGNUM* s = BN_bin2bn(signature + 32, 32, nullptr);
  // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds. On failure they are still
  // ours to free, and BN_free accepts null.
  if (!r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
    BN_free(r);
    BN_free(s);
    return false;
  }
  // A null der makes i2d_ECDSA_SIG allocate the buffer, hence the OPENSSL_free below. The length
  // varies: a 32-byte r or s with its top bit set gains a zero byte, so the encoding can reach 2 +
  // 2 * (2 + 33) = 72 bytes.
  unsigned char* der = nullptr;
  int derLength = i2d_ECDSA_SIG(sig.get(), &der);
  if (derLength <= 0) return false;

  bool ok = false;
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  if (ctx && EVP_PKEY_verify_init(ctx.get()) == 1) {
    // The call gives 1 for a valid signature, 0 for a mismatch and a negative value for some
    // errors, so only 1 may count as success.
    ok = EVP_PKEY_verify(ctx.get(), der, static_cast<size_t>(derLength), digest, kSha256Size) == 1;
  }
  OPENSSL_free(der);
  return ok;
}

}  // namespace tovrel::crypto
