// Where the preprocessor gets its files from: the disk through the stream library's file server,
// or an in-memory file set (tests, fuzzing, files unpacked from somewhere else).
#pragma once

#include <map>
#include <memory>
#include <string>

class QIStream;

class PreprocFileSystem
{
public:
  virtual ~PreprocFileSystem() = default;
  virtual bool FileExists(const std::string& name) = 0;
  // A stream at the first byte of the file, or nullptr when it cannot be opened.
  virtual std::unique_ptr<QIStream> OpenFile(const std::string& name) = 0;
};

// Files opened through the file server (GFileServerFunctions).
PreprocFileSystem& DiskPreprocFileSystem();

// Named texts held in memory. Names match as Windows file names do: without regard to ASCII case,
// and '/' equals '\'. Streams handed out read the stored text in place, so the set must outlive them.
class MemoryPreprocFileSystem : public PreprocFileSystem
{
public:
  void AddFile(const std::string& name, std::string contents);
  bool FileExists(const std::string& name) override;
  std::unique_ptr<QIStream> OpenFile(const std::string& name) override;

private:
  static std::string Key(const std::string& name);
  std::map<std::string, std::string> _files;
};
