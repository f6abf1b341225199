// tovrel-fake-master: a scripted master server for tests and demos.
//   tovrel-fake-master [options]          serve (see docs/anticheat-master.md)
//   tovrel-fake-master sign IN OUT KEY    write IN with its signature trailer to OUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_master_script.h"
#include "fake_master_server.h"
#include "update_signer.h"

namespace {

int Sign(const std::string& in, const std::string& out, const std::string& key) {
  std::ifstream input(in, std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "tovrel-fake-master: cannot read %s\n", in.c_str());
    return 1;
  }
  const std::vector<uint8_t> module((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
  std::vector<uint8_t> signedFile;
  std::string error;
  if (!SignUpdate(module, key, &signedFile, &error)) {
    std::fprintf(stderr, "tovrel-fake-master: %s\n", error.c_str());
    return 1;
  }
  std::ofstream output(out, std::ios::binary | std::ios::trunc);
  output.write(reinterpret_cast<const char*>(signedFile.data()), static_cast<std::streamsize>(signedFile.size()));
  if (!output) {
    std::fprintf(stderr, "tovrel-fake-master: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "sign") {
    if (args.size() != 4) {
      std::fprintf(stderr, "usage: tovrel-fake-master sign IN OUT KEY.pem\n");
      return 2;
    }
    return Sign(args[1], args[2], args[3]);
  }
  FakeMasterScript script;
  std::string error;
  if (!ParseFakeMasterOptions(args, &script, &error)) {
    std::fprintf(stderr, "tovrel-fake-master: %s\n", error.c_str());
    return 2;
  }
  FakeMaster master(script);
  if (!master.Start(&error)) {
    std::fprintf(stderr, "tovrel-fake-master: %s\n", error.c_str());
    return 1;
  }
  return master.Serve();
}
