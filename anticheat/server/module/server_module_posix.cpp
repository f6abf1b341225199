// libTovrelServer.so's platform part: the module is found by an address inside it, BSD sockets need
// no start, and the C library's recvfrom is intercepted (the shared module glue).
#include "module/recvfrom_interception_posix.h"
#include "server/module/server_module_platform.h"

namespace tovrel::server {
namespace {

GameReceiveFilterFn g_filter = nullptr;

void FilterLibraryReceive(int s, const uint8_t* data, size_t length, uint8_t* source, size_t sourceLength) {
  if (g_filter) g_filter(static_cast<SocketHandle>(s), data, length, source, sourceLength);
}

}  // namespace

void* OwnModuleHandle() { return reinterpret_cast<void*>(&OwnModuleHandle); }

bool StartSocketLibrary() { return true; }
void StopSocketLibrary() {}

bool InterceptGameReceives(RecursiveLock& lock, GameReceiveFilterFn filter) {
  g_filter = filter;
  return InstallRecvfromInterception(lock, &FilterLibraryReceive);
}

void RemoveGameReceiveInterceptions() { RemoveRecvfromInterception(); }

}  // namespace tovrel::server
