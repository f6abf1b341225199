/*
 * Replaces a folder item by one file item for each file in the folder. ExpandFolderItem first has
 * the file list loaded; with a list it picks the records whose names begin with the folder name,
 * and without one it walks the folder on disk recursively. Both ways build their items through
 * NewItem, which passes on the folder's log groups and disc and strips ".gz" from the destination
 * only.
 */
#include "folder_expand.h"

#include <filesystem>
#include <system_error>

#include "engine_platform.h"
#include "file_list.h"

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
  // The size test comes first, so a text shorter than the prefix never matches.
  return text.size() >= prefix.size() && EqualNoCaseAscii(text.substr(0, prefix.size()), prefix);
}

std::unique_ptr<CSetupFileItem> NewItem(const CSetupFileItem& folder, std::wstring source, std::wstring destination)
{
  std::unique_ptr<CSetupFileItem> item(new CSetupFileItem);
  item->sourceName = std::move(source);
  item->destination = WithoutGzSuffix(destination);
  item->logGroups = folder.logGroups;
  item->disc = folder.disc;
  return item;
}

std::wstring WideName(const std::filesystem::path& name)
{
#ifdef _WIN32
  return name.wstring();
#else
  return EngineWideName(name.string());  // UTF-8 on the Linux builds
#endif
}

void ExpandFromDisk(const CSetupFileItem& folder, const std::wstring& root, const std::wstring& sourceFolder,
                    const std::wstring& destinationFolder, ItemList<CSetupFileItem>& out)
{
  std::error_code ec;
  // Error codes replace exceptions: a folder that cannot be opened adds no items, and a failing
  // step ends the loop with the items found so far kept.
  for (std::filesystem::directory_iterator it(EnginePath(root + sourceFolder), ec), end; !ec && it != end;
       it.increment(ec))
  {
    const std::wstring name = WideName(it->path().filename());
    // The type query has its own error code, so its failure does not end the enumeration through
    // ec; such an entry is treated as a file.
    std::error_code kind;
    if (it->is_directory(kind))
    {
      // The dot rule applies to sub-folders only; a file whose name begins with a dot still
      // becomes an item.
      if (!name.empty() && name[0] != L'.')
        ExpandFromDisk(folder, root, sourceFolder + L"\\" + name, destinationFolder + L"\\" + name, out);
    }
    else
    {
      out.push_back(NewItem(folder, sourceFolder + L"\\" + name, destinationFolder + L"\\" + name));
    }
  }
}

}  // namespace

std::wstring WithoutGzSuffix(const std::wstring& name)
{
  const size_t n = name.size();
  // Setting bit 0x20 folds the case: 'G' (0x47) becomes 'g' (0x67). So "a.GZ" gives "a", and a
  // bare ".gz" gives an empty name.
  if (n >= 3 && name[n - 3] == L'.' && (name[n - 2] | 0x20) == L'g' && (name[n - 1] | 0x20) == L'z')
    return name.substr(0, n - 3);
  return name;
}

void ExpandFolderItem(CSetupObject& setup, const CSetupFileItem& folder, const std::wstring& root,
                      ItemList<CSetupFileItem>& out)
{
  LoadFileList(setup);
  if (!setup.fileListLoaded)
  {
    ExpandFromDisk(folder, root, folder.sourceName, folder.destination, out);
    return;
  }
  // Narrowed with the names' code page, so that it can be compared with the stored names byte by
  // byte.
  const std::string prefix = EngineNarrowName(folder.sourceName);
  for (const CFileListRecord& record : setup.fileListRecords)
  {
    if (!StartsWithNoCase(record.name, prefix))
      continue;
    // Record names are in the ANSI code page, as the copy job converts them back. The rest
    // after the folder name is converted on its own: the prefix ends at a separator or at the
    // end of a whole character of the folder's name.
    const std::wstring source = EngineWideName(record.name);
    // For the folder "data" with destination "app", the record "data\a.txt.gz" leaves "\a.txt.gz"
    // here, and its destination becomes "app\a.txt".
    const std::wstring rest = EngineWideName(record.name.substr(prefix.size()));
    std::unique_ptr<CSetupFileItem> item = NewItem(folder, source, folder.destination + rest);
    // Volume and value come from the list; items found on disk keep the defaults of a new item.
    item->volumeIndex = record.volumeIndex;
    item->value = record.value;
    out.push_back(std::move(item));
  }
}
