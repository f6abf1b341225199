/*
 * Turns an include name into an open stream: network names are refused first, then the name is
 * resolved against the including file's folder and looked up in the file system.
 */
#include "FilePreprocessor.h"

#include "AppFrame.h"
#include "PreprocIncludePath.h"
#include "QIStream.h"

std::unique_ptr<QIStream> FilePreprocessor::OpenFile(const std::string& name, std::string& path)
{
  if (name.empty()) LogAssertFailed(__FILE__, __LINE__, "filename.GetLength() > 0");
  if (IsNetworkIncludeName(name))
  {
    LogF("Include file %s is a network path: refused.", name.c_str());
    return nullptr;
  }
  // From "data\a.csv", the name "sub\b.csv" becomes "data\sub\b.csv".
  path = ResolveIncludeName(name, FolderOfPath(CurrentPath()));
  if (!_files.FileExists(path))
  {
    LogF("Include file %s not found.", path.c_str());
    return nullptr;
  }
  return _files.OpenFile(path);
}
