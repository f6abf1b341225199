#include "entry_path.h"

#include "AppFrame.h"
#include "confined_name.h"

namespace {

#ifdef _WIN32
const char kPathSeparator = '\\';
#else
const char kPathSeparator = '/';
#endif

bool IsSeparator(char c)
{
  return c == '\\' || c == '/';
}

}  // namespace

bool IsSafeEntryName(const std::string& entryName)
{
  return IsConfinedName(entryName);
}

bool EntryTargetPath(const std::string& folder, const std::string& entryName, std::string& path)
{
  if (!IsSafeEntryName(entryName))
  {
    LogF("Unsafe entry name '%s' refused", entryName.c_str());
    return false;
  }
  std::string result = folder;
  if (!result.empty() && !IsSeparator(result.back()))
    result += kPathSeparator;
  for (char c : entryName)
    result += IsSeparator(c) ? kPathSeparator : c;
  path = std::move(result);
  return true;
}
