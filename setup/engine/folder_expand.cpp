#include "folder_expand.h"

#include <filesystem>
#include <system_error>

#include "engine_platform.h"
#include "file_list.h"

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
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
  const std::string narrow = name.string();  // UTF-8 on the Linux builds
  std::wstring wide;
  for (size_t i = 0; i < narrow.size();)
  {
    const unsigned char c = static_cast<unsigned char>(narrow[i]);
    const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra && i + k < narrow.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(narrow[i + k]) & 0x3F);
    wide += static_cast<wchar_t>(cp);
    i += 1 + extra;
  }
  return wide;
#endif
}

void ExpandFromDisk(const CSetupFileItem& folder, const std::wstring& root, const std::wstring& sourceFolder,
                    const std::wstring& destinationFolder, ItemList<CSetupFileItem>& out)
{
  std::error_code ec;
  for (std::filesystem::directory_iterator it(EnginePath(root + sourceFolder), ec), end; !ec && it != end;
       it.increment(ec))
  {
    const std::wstring name = WideName(it->path().filename());
    std::error_code kind;
    if (it->is_directory(kind))
    {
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
  const std::string prefix = EngineNarrowName(folder.sourceName);
  for (const CFileListRecord& record : setup.fileListRecords)
  {
    if (!StartsWithNoCase(record.name, prefix))
      continue;
    // The record names are 8-bit; the rest after the folder name keeps its bytes.
    std::wstring rest;
    for (size_t i = prefix.size(); i < record.name.size(); ++i)
      rest += static_cast<wchar_t>(static_cast<unsigned char>(record.name[i]));
    std::wstring source;
    for (char c : record.name)
      source += static_cast<wchar_t>(static_cast<unsigned char>(c));
    std::unique_ptr<CSetupFileItem> item = NewItem(folder, source, folder.destination + rest);
    item->volumeIndex = record.volumeIndex;
    item->value = record.value;
    out.push_back(std::move(item));
  }
}
