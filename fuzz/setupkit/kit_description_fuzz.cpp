// Any text as "kit.txt": parses or fails with a reason, never crashes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "kit_description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  KitDescription kit;
  std::string error;
  if (!ParseKitDescription(std::string(reinterpret_cast<const char*>(data), size), kit, error) && error.empty())
    __builtin_trap();
  for (const KitPlacement& p : kit.placements)
    if (p.volume < -1 || p.paths.empty())
      __builtin_trap();
  return 0;
}
