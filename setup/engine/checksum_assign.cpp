// Attaching the checksum list to file items.
#include "checksum_list.h"

#include "engine_platform.h"

void AssignChecksums(CSetupObject& setup, size_t first, size_t end)
{
  if (end > setup.fileList.size())
    end = setup.fileList.size();
  if (first >= end)
    return;
  // Source names converted once, not once per line, in the code page the copy job and the
  // file list use.
  std::vector<std::string> sourceNames;
  sourceNames.reserve(end - first);
  for (size_t i = first; i < end; ++i)
    sourceNames.push_back(EngineNarrowName(setup.fileList[i]->sourceName));
  for (const std::unique_ptr<CCrcFile>& line : setup.checksumList)
  {
    for (size_t i = first; i < end; ++i)
    {
      CSetupFileItem& item = *setup.fileList[i];
      if (item.folderItem || !ChecksumNamesMatch(line->name, sourceNames[i - first]))
        continue;
      item.crc = line->crc;
      item.checkCrc = true;
      break;
    }
  }
}
