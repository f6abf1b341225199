#include "entry_path.h"

#include "AppFrame.h"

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

// Windows drops trailing dots and blanks from a path component, so "..", ".. " and
// "..." all climb out of the folder.
bool ClimbsOut(const std::string& component)
{
  size_t dots = 0;
  for (char c : component)
  {
    if (c == '.')
      ++dots;
    else if (c != ' ')
      return false;
  }
  return dots >= 2;
}

}  // namespace

bool IsSafeEntryName(const std::string& entryName)
{
  if (entryName.empty() || IsSeparator(entryName.front()) || IsSeparator(entryName.back()))
    return false;
  if (entryName.find(':') != std::string::npos)
    return false;
  size_t start = 0;
  while (start <= entryName.size())
  {
    size_t end = start;
    while (end < entryName.size() && !IsSeparator(entryName[end]))
      ++end;
    if (ClimbsOut(entryName.substr(start, end - start)))
      return false;
    start = end + 1;
  }
  return true;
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
