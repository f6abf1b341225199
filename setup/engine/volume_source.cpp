/*
 * Turns a volume number into an open bank: a non-empty slice in the table selects a byte range of
 * the module file, otherwise the numbered file in the volume folder is opened whole.
 */
#include "volume_source.h"

#include "volume_table.h"

bool OpenVolumeBank(const VolumeLocation& where, int n, QFBank& bank)
{
  const VolumeSlice slice = VolumeSliceOf(where.table, n);
  // A listed slice of size zero takes the file route too.
  if (slice.size != 0)
    return bank.OpenFile(where.modulePath, slice.start, slice.size);
  return bank.OpenFile(where.volumeFolder + VolumeFileName(n));
}

std::unique_ptr<QIStream> OpenVolumeEntry(const VolumeLocation& where, int n, const std::string& entryName)
{
  QFBank bank;
  if (!OpenVolumeBank(where, n, bank))
    return nullptr;
  return bank.OpenEntry(entryName);
}

bool FindVolumeFolder(const std::string& sourceFolder, const std::string& moduleFolder, std::string& volumeFolder)
{
  const std::string first = VolumeFileName(1);
  for (const std::string* folder : {&sourceFolder, &moduleFolder})
  {
    if (QIFileFunctions::FileExists((*folder + first).c_str()))
    {
      volumeFolder = *folder;
      return true;
    }
  }
  return false;
}
