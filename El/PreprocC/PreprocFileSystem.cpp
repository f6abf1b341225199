/*
 * Supplies files either from the disk through the file server or from a map of texts in memory.
 * Both answer nullptr for a file they can't open. The memory set passes names through one
 * normalising step when storing and when looking up, so the two always agree.
 */
#include "PreprocFileSystem.h"

#include "FileServer.h"
#include "QIStream.h"

namespace
{
class DiskFileSystem : public PreprocFileSystem
{
public:
  bool FileExists(const std::string& name) override { return QIFileFunctions::FileExists(name.c_str()); }

  std::unique_ptr<QIStream> OpenFile(const std::string& name) override
  {
    auto stream = std::make_unique<QIFStream>(name.c_str());
    if (stream->fail()) return nullptr;
    return stream;
  }
};
} // namespace

PreprocFileSystem& DiskPreprocFileSystem()
{
  static DiskFileSystem disk;
  return disk;
}

// "Data/Items.CSV" becomes "data\items.csv".
std::string MemoryPreprocFileSystem::Key(const std::string& name)
{
  std::string key = name;
  for (char& c : key)
  {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    else if (c == '/') c = '\\';
  }
  return key;
}

void MemoryPreprocFileSystem::AddFile(const std::string& name, std::string contents)
{
  _files[Key(name)] = std::move(contents);
}

bool MemoryPreprocFileSystem::FileExists(const std::string& name) { return _files.count(Key(name)) != 0; }

std::unique_ptr<QIStream> MemoryPreprocFileSystem::OpenFile(const std::string& name)
{
  auto it = _files.find(Key(name));
  if (it == _files.end()) return nullptr;
  // Reads the map's own string, so don't replace this file through AddFile while the stream is in
  // use.
  return std::make_unique<QIStrStream>(it->second.data(), it->second.size());
}
