#include "entry_path.h"

#include "AppFrame.h"
#include "engine_platform.h"

namespace {

// One component of an entry name as a path: on Windows the name's 8-bit form in the ANSI code
// page, elsewhere its bytes as they are.
std::filesystem::path ComponentPath(const std::string& component)
{
#ifdef _WIN32
  return std::filesystem::path(EngineWideName(component));
#else
  return std::filesystem::path(component);
#endif
}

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
