/*
 * Splits off a file's folder and joins include names to it by plain text operations, without
 * touching the disk.
 */
#include "PreprocIncludePath.h"

std::string FolderOfPath(const std::string& path)
{
  size_t cut = path.find_last_of('\\');
  if (cut == std::string::npos) cut = path.find_last_of('/');
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

bool IsNetworkIncludeName(const std::string& name)
{
  return name.size() >= 2 && (name[0] == '\\' || name[0] == '/') && (name[1] == '\\' || name[1] == '/');
}

std::string ResolveIncludeName(const std::string& name, const std::string& includerFolder)
{
  // Must come first: the next line would strip one slash and accept the rest.
  if (IsNetworkIncludeName(name)) return std::string();
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return name.substr(1);
  return includerFolder + name;
}
