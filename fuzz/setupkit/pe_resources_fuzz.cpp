// Any bytes as the Setup.exe given to the kit builder: reading the resource tree and
// adding resources either works or fails with a reason; what was added reads back.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<uint8_t> image(data, data + size);
  std::vector<PeResource> before;
  std::string error;
  ReadPeResources(image, before, error);
  const std::map<std::string, std::vector<uint8_t>> added = {{"setup.dat", {'A', ':', 'x'}}};
  if (!AddRcDataResources(image, added, error))
    return 0;
  std::vector<PeResource> after;
  if (!ReadPeResources(image, after, error))
    __builtin_trap();
  bool found = false;
  for (const PeResource& r : after)
    found = found || (r.typeId == kResourceTypeRcData && r.name == u"SETUP.DAT" && r.data == added.at("setup.dat"));
  if (!found)
    __builtin_trap();
  return 0;
}
