// Input: a whole process command line (UTF-8 bytes), program name first.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "setup_command_line.h"
#include "text_encoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::wstring whole = Utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  const std::wstring arguments = ArgumentsOfCommandLine(whole);
  const SetupCommandLine line = ParseSetupCommandLine(arguments);
  // A valid line never names a culprit, a given folder or log name is never empty, and an
  // invalid one always names the argument that made it so.
  if (line.valid != line.invalidArgument.empty()) std::abort();
  if (line.valid && line.installFolderGiven && line.installFolder.empty()) std::abort();
  (void)ParseSetupCommandLine(std::vector<std::wstring>{arguments, whole});
  return 0;
}
