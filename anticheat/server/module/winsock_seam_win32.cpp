/*
 * Connects the server core to the Windows host: messages and kicks go to the host's callbacks,
 * datagrams out through the game's socket, and files are read from the folder the module was
 * loaded from. The methods don't call one another; they share only the module handle and the two
 * callbacks, set once by the constructor. File reads report failure through their result, and the
 * port lookup through 0.
 */
#include <winsock2.h>

#include "server/module/winsock_seam_win32.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "frame/platform.h"
#include "module/game_socket_win32.h"

namespace tovrel::server {

namespace {

// The module's path is read into this many bytes (1013 characters and the terminating zero).
constexpr size_t kModulePathCapacity = 1014;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

void WinsockServerSeam::Print(const char* text) {
  if (print_) print_(text);
}

void WinsockServerSeam::Kick(uint32_t playerId, const char* reason) {
  if (kick_) kick_(playerId, reason);
}

void WinsockServerSeam::SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet,
                                     const uint8_t* data, size_t size) {
  SendOnGameSocket(static_cast<SOCKET>(socket), addressNet, portNet, data, size);
}

int64_t WinsockServerSeam::UnixTime() { return UnixTimeSeconds(); }

BanFileRead WinsockServerSeam::ReadModuleFolderFile(const char* fileName, std::vector<char>* content) {
  char path[kModulePathCapacity + 64];
  if (!ModuleFilePath(module_, path, kModulePathCapacity)) return BanFileRead::NoFolder;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return BanFileRead::NoFolder;
  const size_t folderLength = static_cast<size_t>(slash + 1 - path);
  const size_t nameLength = std::strlen(fileName);
  // The name replaces the module's own file name after the last backslash. With >= the terminating
  // zero still fits: a 7-character folder and an 8-character name take 16 bytes.
  if (folderLength + nameLength >= sizeof path) return BanFileRead::NoFolder;
  std::memcpy(slash + 1, fileName, nameLength + 1);

  std::unique_ptr<FILE, FileCloser> file(std::fopen(path, "rb"));
  if (!file) return BanFileRead::Missing;
  if (_fseeki64(file.get(), 0, SEEK_END) != 0) return BanFileRead::Missing;
  const long long size = _ftelli64(file.get());
  if (size < 0 || _fseeki64(file.get(), 0, SEEK_SET) != 0) return BanFileRead::Missing;
  // Below this limit size + 1 still fits a vector in a 32-bit build, so resize can fail only with
  // the bad_alloc caught below.
  if (static_cast<unsigned long long>(size) >= 0x7fffffffull) return BanFileRead::NoMemory;
  try {
    content->resize(static_cast<size_t>(size) + 1);
  } catch (const std::bad_alloc&) {
    return BanFileRead::NoMemory;
  }
  const size_t read = std::fread(content->data(), 1, static_cast<size_t>(size), file.get());
  content->resize(read);
  return BanFileRead::Ok;
}

// Only the lowest 2 bits of the first call survive the shift by 30: 2 + 15 + 15 fill the 32 bits.
uint32_t WinsockServerSeam::Random() {
  // The runtime's generator (seeded at Init) gives 15 bits per call.
  return (static_cast<uint32_t>(std::rand()) << 30) ^ (static_cast<uint32_t>(std::rand()) << 15) ^
         static_cast<uint32_t>(std::rand());
}

uint16_t WinsockServerSeam::LocalPortNet(SocketHandle socket) {
  sockaddr_in local{};
  int length = sizeof local;
  // An unbound socket fails here and gives 0; a port found is returned in network order.
  if (getsockname(static_cast<SOCKET>(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return local.sin_family == AF_INET ? local.sin_port : 0;
}

}  // namespace tovrel::server
