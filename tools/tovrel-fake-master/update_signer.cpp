// Update signing with OpenSSL: ECDSA P-256 over SHA-256, DER turned into r || s.
#include "update_signer.h"

#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>

#include "tovrel/crypto/update_signature.h"

bool SignUpdate(const std::vector<uint8_t>& module, const std::string& keyPemPath,
                std::vector<uint8_t>* signedFile, std::string* error) {
  using namespace tovrel::crypto;
  // The whole signed file, trailer included, must have a size that fits in 32 bits.
  if (module.size() > 0xFFFFFFFFu - kUpdateTrailerSize) { *error = "module too large"; return false; }
  FILE* f = std::fopen(keyPemPath.c_str(), "rb");
  if (f == nullptr) { *error = "cannot read key " + keyPemPath; return false; }
  EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (key == nullptr) { *error = "not a PEM private key: " + keyPemPath; return false; }

  std::vector<uint8_t> out(module);
  out.insert(out.end(), kUpdateTrailerMagic, kUpdateTrailerMagic + sizeof kUpdateTrailerMagic);
  const uint32_t n = static_cast<uint32_t>(module.size());
  // The length of the bare module, low byte first, follows the magic.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));

  uint8_t digest[kSha256Size];
  // The digest covers the module, the magic and the length, so a change to one of them breaks the
  // signature. The signature itself is appended later and is not covered.
  bool ok = Sha256(out.data(), out.size(), digest);
  unsigned char der[128];
  size_t derLength = sizeof der;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  // derLength goes in as the buffer size and comes back as the actual length, which varies with
  // DER.
  ok = ok && ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
       EVP_PKEY_sign(ctx, der, &derLength, digest, sizeof digest) == 1;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  if (!ok) { *error = "signing failed (is it a P-256 key?)"; return false; }

  const unsigned char* p = der;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength));
  if (sig == nullptr) { *error = "bad signature encoding"; return false; }
  uint8_t raw[kP256SignatureSize];
  // DER drops leading zeros, so a 31-byte r gets one back here. A number over 32 bytes, as a
  // larger curve gives, makes the call fail.
  ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32) == 32 &&
       BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  if (!ok) { *error = "bad signature size"; return false; }
  out.insert(out.end(), raw, raw + sizeof raw);
  *signedFile = std::move(out);
  // The output is replaced only here, so a failure leaves it untouched.
  return true;
}
