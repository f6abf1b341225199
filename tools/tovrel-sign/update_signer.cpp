// Update signing with OpenSSL: ECDSA P-256 over SHA-256, DER turned into r || s.
#include "update_signer.h"

#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "tovrel/crypto/update_signature.h"

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The type is tested first, so a key that isn't EC, such as RSA, is turned away without being
// asked for a curve name. The comparison is exact: `group` must read prime256v1.
bool IsP256(EVP_PKEY* key) {
  char group[32] = "";
  size_t length = 0;
  return EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
         EVP_PKEY_get_utf8_string_param(key, "group", group, sizeof group, &length) == 1 &&
         std::strcmp(group, "prime256v1") == 0;
}

// Reads a PEM private key, or a public key when `allowPublic`.
Pkey ReadKey(const std::string& path, bool allowPublic, std::string* error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) { *error = "cannot read key " + path; return nullptr; }
  Pkey key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
  // The first read has moved the file position, so the second parse needs the rewind to see the
  // PEM header again. SignUpdate passes false here because a public key cannot sign.
  if (!key && allowPublic) {
    std::rewind(f);
    key.reset(PEM_read_PUBKEY(f, nullptr, nullptr, nullptr));
  }
  std::fclose(f);
  if (!key) { *error = "not a PEM key: " + path; return nullptr; }
  if (!IsP256(key.get())) { *error = "not a P-256 (prime256v1) key: " + path; return nullptr; }
  return key;
}

bool PublicHex(EVP_PKEY* key, std::string* publicHex, std::string* error) {
  unsigned char point[tovrel::crypto::kP256PublicKeySize];
  size_t length = 0;
  // Only the uncompressed form passes: a 0x04 byte, then X and Y. A compressed point starts with
  // 0x02 or 0x03 and is shorter, so it fails the length test.
  if (EVP_PKEY_get_octet_string_param(key, "encoded-pub-key", point, sizeof point, &length) != 1 ||
      length != sizeof point || point[0] != 0x04) {
    *error = "cannot read the public point of the key";
    return false;
  }
  static const char kDigits[] = "0123456789abcdef";
  publicHex->clear();
  // High nibble first: byte 0xaf gives 10 and 15, hence "af". The 65 point bytes become 130
  // digits, starting with "04".
  for (unsigned char b : point) {
    *publicHex += kDigits[b >> 4];
    *publicHex += kDigits[b & 15];
  }
  return true;
}

}  // namespace

bool SignUpdate(const std::vector<uint8_t>& module, const tovrel::crypto::UpdateIdentity& identity,
                const std::string& keyPemPath, std::vector<uint8_t>* signedFile, std::string* error) {
  using namespace tovrel::crypto;
  // Subtracting from the constant keeps the test itself from overflowing, and module plus trailer
  // then fit a 32-bit size.
  if (module.size() > 0xFFFFFFFFu - kUpdateTrailerSize) { *error = "module too large"; return false; }
  Pkey key = ReadKey(keyPemPath, false, error);
  if (!key) return false;

  if (identity.kind > kUpdateKindClient) { *error = "unknown module kind"; return false; }
  std::vector<uint8_t> out(module);
  uint8_t trailer[kUpdateTrailerSize - kP256SignatureSize];
  // The unsigned trailer goes in before hashing, so the signature covers kind and version as well
  // as the module bytes.
  WriteUnsignedTrailer(module.size(), identity, trailer);
  out.insert(out.end(), trailer, trailer + sizeof trailer);

  uint8_t digest[kSha256Size];
  bool ok = Sha256(out.data(), out.size(), digest);
  unsigned char der[128];
  size_t derLength = sizeof der;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
  // EVP_PKEY_sign takes the finished digest and does no hashing of the message. `derLength` goes
  // in as the buffer capacity and comes back as the actual length, at most 72 for P-256.
  ok = ok && ctx != nullptr && EVP_PKEY_sign_init(ctx) == 1 &&
       EVP_PKEY_sign(ctx, der, &derLength, digest, sizeof digest) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) { *error = "signing failed"; return false; }

  // d2i_ECDSA_SIG advances the pointer it is given, hence the separate `p`.
  const unsigned char* p = der;
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLength));
  if (sig == nullptr) { *error = "bad signature encoding"; return false; }
  uint8_t raw[kP256SignatureSize];
  // DER integers vary in length, so each is left-padded with zeros to 32 bytes: a 31-byte r gets
  // one leading zero and s still starts at offset 32.
  ok = BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32) == 32 &&
       BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32) == 32;
  ECDSA_SIG_free(sig);
  if (!ok) { *error = "bad signature size"; return false; }
  // The signature goes last, outside the hashed bytes. `signedFile` is assigned only after every
  // step has succeeded, so a failure leaves it unchanged.
  out.insert(out.end(), raw, raw + sizeof raw);
  *signedFile = std::move(out);
  return true;
}

bool GenerateUpdateKey(const std::string& privatePemPath, std::string* publicHex, std::string* error) {
  Pkey key(EVP_EC_gen("P-256"));
  if (!key) { *error = "key generation failed"; return false; }
  // Done before the file is created, so a failure here leaves nothing on disk.
  if (!PublicHex(key.get(), publicHex, error)) return false;
  // O_EXCL: a studio's existing key is never replaced by accident.
  const int fd = ::open(privatePemPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + privatePemPath + ": " + std::strerror(errno);
    return false;
  }
  FILE* f = ::fdopen(fd, "wb");
  if (f == nullptr) { ::close(fd); *error = "cannot write " + privatePemPath; return false; }
  const bool written = PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose flushes buffered data, so a full disk may show up only here. It runs even after a
  // failed write, and the unlink below then clears the partial file, which O_EXCL would otherwise
  // trip over on a retry.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    ::unlink(privatePemPath.c_str());
    *error = "cannot write " + privatePemPath;
    return false;
  }
  return true;
}

bool PublicKeyHexOf(const std::string& pemPath, std::string* publicHex, std::string* error) {
  Pkey key = ReadKey(pemPath, true, error);
  return key && PublicHex(key.get(), publicHex, error);
}
