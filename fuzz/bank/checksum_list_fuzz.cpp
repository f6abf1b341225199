// The checksum list parser on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "checksum_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::vector<CCrcFile> list = ParseChecksumList(reinterpret_cast<const char*>(data), size);
  for (const CCrcFile& line : list)
  {
    // Names never hold the separator or a line end.
    if (line.name.find(' ') != std::string::npos || line.name.find('\n') != std::string::npos)
      __builtin_trap();
    ChecksumNamesMatch(line.name, list.front().name);
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  ParseChecksumHex(text.c_str());
  return 0;
}
