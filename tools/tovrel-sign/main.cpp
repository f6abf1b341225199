// tovrel-sign: the studio's update-signing tool.
//   tovrel-sign keygen PRIVATE.pem          new key pair; prints the public key for the build
//   tovrel-sign pubkey KEY.pem              prints the public key of a private or public PEM key
//   tovrel-sign sign MODULE OUT PRIVATE.pem writes MODULE with its signature trailer to OUT
//   tovrel-sign verify FILE [PUBLIC-HEX]    checks a signed file (default: this build's key)
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"
#include "update_signer.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tovrel-sign keygen PRIVATE.pem\n"
               "       tovrel-sign pubkey KEY.pem\n"
               "       tovrel-sign sign MODULE OUT PRIVATE.pem\n"
               "       tovrel-sign verify FILE [PUBLIC-KEY-HEX]\n");
  return 2;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "tovrel-sign: %s\n", what.c_str());
  return 1;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Sign(const std::string& in, const std::string& out, const std::string& key) {
  std::vector<uint8_t> module;
  if (!ReadFile(in, &module)) return Fail("cannot read " + in);
  // Signing a signed file again would hide the first trailer inside the module: surely a mix-up.
  if (tovrel::crypto::SignedPrefixLength(module.data(), module.size()) != 0) {
    return Fail(in + " is already a signed update file");
  }
  std::vector<uint8_t> signedFile;
  std::string error;
  if (!SignUpdate(module, key, &signedFile, &error)) return Fail(error);
  // Written under another name and renamed, so a master never serves half a file.
  const std::string temp = out + ".tmp";
  {
    std::ofstream output(temp, std::ios::binary | std::ios::trunc);
    output.write(reinterpret_cast<const char*>(signedFile.data()), static_cast<std::streamsize>(signedFile.size()));
    output.close();
    if (!output) {
      std::remove(temp.c_str());
      return Fail("cannot write " + out);
    }
  }
  if (std::rename(temp.c_str(), out.c_str()) != 0) {
    std::remove(temp.c_str());
    return Fail("cannot write " + out);
  }
  std::printf("signed %s -> %s (%zu bytes)\n", in.c_str(), out.c_str(), signedFile.size());
  return 0;
}

int Verify(const std::string& path, const std::string& hex) {
  uint8_t key[tovrel::crypto::kP256PublicKeySize];
  if (!tovrel::crypto::ParsePublicKeyHex(hex.c_str(), key)) return Fail("not a public key (130 hex digits, 04...)");
  std::vector<uint8_t> file;
  if (!ReadFile(path, &file)) return Fail("cannot read " + path);
  if (!tovrel::crypto::VerifyUpdateImage(file.data(), file.size(), key)) {
    return Fail(path + ": no valid signature for this key");
  }
  std::printf("%s: signature valid\n", path.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  std::string error;
  std::string hex;
  if (args[0] == "keygen" && args.size() == 2) {
    if (!GenerateUpdateKey(args[1], &hex, &error)) return Fail(error);
    std::fprintf(stderr, "private key written to %s; keep it secret\n", args[1].c_str());
    std::printf("%s\n", hex.c_str());
    return 0;
  }
  if (args[0] == "pubkey" && args.size() == 2) {
    if (!PublicKeyHexOf(args[1], &hex, &error)) return Fail(error);
    std::printf("%s\n", hex.c_str());
    return 0;
  }
  if (args[0] == "sign" && args.size() == 4) return Sign(args[1], args[2], args[3]);
  if (args[0] == "verify" && (args.size() == 2 || args.size() == 3)) {
    return Verify(args[1], args.size() == 3 ? args[2] : tovrel::master::kUpdatePublicKeyHex);
  }
  return Usage();
}
