// tovrel-fake-master: a scripted master server for tests and demos.
//   tovrel-fake-master [options]          serve (see docs/anticheat-master.md)
// Signed files for it are made with tovrel-sign (or on the fly with --sign-key).
#include <cstdio>
#include <string>
#include <vector>

#include "fake_master_script.h"
#include "fake_master_server.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
