// tovrel-sign: the studio's update-signing tool.
//   tovrel-sign keygen PRIVATE.pem          new key pair; prints the public key for the build
//   tovrel-sign pubkey KEY.pem              prints the public key of a private or public PEM key
//   tovrel-sign sign MODULE OUT PRIVATE.pem --kind server|client --version N
//                                           writes MODULE with its signature trailer to OUT
//   tovrel-sign verify FILE [PUBLIC-HEX]    checks a signed file (default: this build's key)
//                                           and prints the module kind and version it is for
#include <cstdio>
#include <cstdlib>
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
               "       tovrel-sign sign MODULE OUT PRIVATE.pem --kind server|client --version N\n"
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

// The "--kind K --version N" pair after the three file names of "sign", in either order.
bool ParseIdentity(const std::vector<std::string>& options, tovrel::crypto::UpdateIdentity* identity,
                   std::string* error) {
  bool haveKind = false;
  bool haveVersion = false;
  for (size_t i = 0; i < options.size(); i += 2) {
    if (i + 1 >= options.size()) { *error = options[i] + " needs a value"; return false; }
    const std::string& value = options[i + 1];
    if (options[i] == "--kind") {
      if (value == "server") identity->kind = tovrel::crypto::kUpdateKindServer;
      else if (value == "client") identity->kind = tovrel::crypto::kUpdateKindClient;
      else { *error = "--kind is server or client, not '" + value + "'"; return false; }
      haveKind = true;
    } else if (options[i] == "--version") {
      char* end = nullptr;
      const unsigned long long v = std::strtoull(value.c_str(), &end, 10);
      if (value.empty() || value[0] == '-' || *end != '\0' || v > 0xFFFFFFFFull) {
        *error = "--version is a number from 0 to 4294967295 (the module's GetVer), not '" + value + "'";
        return false;
      }
      identity->version = static_cast<uint32_t>(v);
      haveVersion = true;
    } else {
      *error = "unknown option " + options[i];
      return false;
    }
  }
  if (!haveKind || !haveVersion) {
    *error = "sign needs --kind server|client and --version N (the version the module's GetVer returns)";
    return false;
  }
  return true;
}

int Sign(const std::string& in, const std::string& out, const std::string& key,
         const tovrel::crypto::UpdateIdentity& identity) {
  std::vector<uint8_t> module;
  if (!ReadFile(in, &module)) return Fail("cannot read " + in);
  // Signing a signed file again would hide the first trailer inside the module: surely a mix-up.
  if (tovrel::crypto::SignedPrefixLength(module.data(), module.size()) != 0) {
    return Fail(in + " is already a signed update file");
  }
  std::vector<uint8_t> signedFile;
  std::string error;
  if (!SignUpdate(module, identity, key, &signedFile, &error)) return Fail(error);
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
  std::printf("signed %s -> %s (%zu bytes, %s module version %u)\n", in.c_str(), out.c_str(), signedFile.size(),
              tovrel::crypto::UpdateKindName(identity.kind), identity.version);
  return 0;
}

int Verify(const std::string& path, const std::string& hex) {
  uint8_t key[tovrel::crypto::kP256PublicKeySize];
  if (!tovrel::crypto::ParsePublicKeyHex(hex.c_str(), key)) return Fail("not a public key (130 hex digits, 04...)");
  std::vector<uint8_t> file;
  if (!ReadFile(path, &file)) return Fail("cannot read " + path);
  tovrel::crypto::UpdateIdentity identity;
  if (!tovrel::crypto::VerifyUpdateImage(file.data(), file.size(), key, &identity)) {
    return Fail(path + ": no valid signature for this key");
  }
  std::printf("%s: signature valid (%s module, version %u)\n", path.c_str(),
              tovrel::crypto::UpdateKindName(identity.kind), identity.version);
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
  if (args[0] == "sign" && args.size() >= 4) {
    tovrel::crypto::UpdateIdentity identity;
    if (!ParseIdentity({args.begin() + 4, args.end()}, &identity, &error)) {
      Fail(error);
      return Usage();
    }
    return Sign(args[1], args[2], args[3], identity);
  }
  if (args[0] == "verify" && (args.size() == 2 || args.size() == 3)) {
    return Verify(args[1], args.size() == 3 ? args[2] : tovrel::master::kUpdatePublicKeyHex);
  }
  return Usage();
}
