// TovrelServer.dll's platform part: its handle from DllMain, Winsock, and the two interceptions of
// recvfrom (Winsock 2 and "wsock32.dll") from the shared module glue.
#include <winsock2.h>
#include <windows.h>

#include "module/recvfrom_interceptions_win32.h"
#include "server/module/server_module_platform.h"

namespace tovrel::server {
namespace {

HMODULE g_handle = nullptr;
GameReceiveFilterFn g_filter = nullptr;

void FilterWinsockReceive(SOCKET s, const uint8_t* data, size_t length, uint8_t* source, size_t sourceLength) {
  if (g_filter) g_filter(static_cast<SocketHandle>(s), data, length, source, sourceLength);
}

}  // namespace

void* OwnModuleHandle() { return g_handle; }

bool StartSocketLibrary() {
  WSADATA wsa;
  return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

void StopSocketLibrary() { WSACleanup(); }

bool InterceptGameReceives(RecursiveLock& lock, GameReceiveFilterFn filter) {
  g_filter = filter;
  return InstallRecvfromInterceptions(lock, &FilterWinsockReceive);
}

void RemoveGameReceiveInterceptions() { RemoveRecvfromInterceptions(); }

}  // namespace tovrel::server

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    tovrel::server::g_handle = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
