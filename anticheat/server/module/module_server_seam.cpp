#include "server/module/module_server_seam.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frame/platform.h"

namespace tovrel::server {

namespace {

// The module's path is read into this many bytes (1013 characters and the terminating zero).
constexpr size_t kModulePathCapacity = 1014;
// A ban file this big or bigger is refused as if its buffer could not be had.
constexpr size_t kBanFileLimit = 0x7fffffff;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

void ModuleServerSeam::Print(const char* text) {
  if (print_) print_(text);
}

void ModuleServerSeam::Kick(uint32_t playerId, const char* reason) {
  if (kick_) kick_(playerId, reason);
}

int64_t ModuleServerSeam::UnixTime() { return UnixTimeSeconds(); }

BanFileRead ModuleServerSeam::ReadModuleFolderFile(const char* fileName, std::vector<char>* content) {
  char path[kModulePathCapacity + 64];
  if (!ModuleFilePath(module_, path, kModulePathCapacity)) return BanFileRead::NoFolder;
  char* slash = std::strrchr(path, kPathSeparator);
  if (slash == nullptr) return BanFileRead::NoFolder;
  const size_t folderLength = static_cast<size_t>(slash + 1 - path);
  const size_t nameLength = std::strlen(fileName);
  if (folderLength + nameLength >= sizeof path) return BanFileRead::NoFolder;
  std::memcpy(slash + 1, fileName, nameLength + 1);

  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return BanFileRead::Missing;
  // Read to the end in blocks: no 64-bit seeking needed, and a file that grows meanwhile is cut at
  // the limit rather than overrunning a buffer sized beforehand.
  content->clear();
  char block[16384];
  for (;;) {
    const size_t got = std::fread(block, 1, sizeof block, file.get());
    if (got == 0) break;
    if (content->size() + got >= kBanFileLimit) return BanFileRead::NoMemory;
    try {
      content->insert(content->end(), block, block + got);
    } catch (const std::bad_alloc&) {
      return BanFileRead::NoMemory;
    }
  }
  return BanFileRead::Ok;
}

uint32_t ModuleServerSeam::Random() {
  // The runtime's generator (seeded at Init) gives 15 bits per call (31 on some runtimes: mixed all the same).
  return (static_cast<uint32_t>(std::rand()) << 30) ^ (static_cast<uint32_t>(std::rand()) << 15) ^
         static_cast<uint32_t>(std::rand());
}

}  // namespace tovrel::server
