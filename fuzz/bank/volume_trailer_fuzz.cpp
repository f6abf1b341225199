// The volume trailer and the file list resource on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "file_list.h"
#include "volume_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::vector<VolumeSlice> slices = ReadVolumeTrailerFromMemory(data, size);
  // Every slice found lies inside the module, before the trailer.
  for (const VolumeSlice& s : slices)
  {
    if (static_cast<uint64_t>(s.start) + s.size > size)
      __builtin_trap();
  }
  std::vector<CFileListRecord> records;
  ParseFileList(data, size, records);
  if (!records.empty())
  {
    VolumeOfEntry(records, records.back().name);
    AnyEntryInVolumes(records);
  }
  return 0;
}
