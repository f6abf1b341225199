// The volume trailer (at the end of a module or before the certificate table of a signed
// one) and the file list resource on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "file_list.h"
#include "pe_certificate_table.h"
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
  // A certificate table found ends the file exactly, after the headers.
  uint64_t tableStart = 0;
  if (FindTrailingCertificateTable(MemoryReadAt(data, size), size, tableStart) && (tableStart >= size || tableStart < 0x40))
    __builtin_trap();
  std::vector<CFileListRecord> records;
  ParseFileList(data, size, records);
  if (!records.empty())
  {
    VolumeOfEntry(records, records.back().name);
    AnyEntryInVolumes(records);
  }
  return 0;
}
