#include "entry_path.h"

#include "AppFrame.h"
#include "engine_platform.h"
#include "confined_name.h"

namespace {

// One component of an entry name as a path: on Windows the name's 8-bit form in the names' code
// page; elsewhere UTF-8 from a kit's code page, or its bytes as they are when none is set.
std::filesystem::path ComponentPath(const std::string& component)
{
#ifdef _WIN32
  return std::filesystem::path(EngineWideName(component));
#else
  if (EngineNameCodePage() == 0)
    return std::filesystem::path(component);
  return std::filesystem::path(EngineUtf8(EngineWideName(component)));
#endif
}

bool IsSeparator(char c)
{
  return c == '\\' || c == '/';
}

}  // namespace

bool IsSafeEntryName(const std::string& entryName)
{
  return IsConfinedName(entryName);
}

bool EntryTargetPath(const std::filesystem::path& folder, const std::string& entryName,
                     std::filesystem::path& path)
{
  if (!IsSafeEntryName(entryName))
  {
    LogF("Unsafe entry name '%s' refused", entryName.c_str());
    return false;
  }
  std::filesystem::path result = folder;
  size_t start = 0;
  while (start < entryName.size())
  {
    size_t end = start;
    while (end < entryName.size() && !IsSeparator(entryName[end]))
      ++end;
    if (end > start)
      result /= ComponentPath(entryName.substr(start, end - start));
    start = end + 1;
  }
  path = std::move(result);
  return true;
}
