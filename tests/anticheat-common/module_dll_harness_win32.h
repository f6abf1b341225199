// What the tests that load a module DLL for real (win64 under wine) share: the module beside the
// test folder, its exports, the first bytes of recvfrom (changed while intercepted) and UDP
// sockets on loopback.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tovrel::test_support {

// out/<target>/<fileName> for a test in out/<target>/tests.
inline HMODULE LoadModuleBesideTests(const char* fileName) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path);
  p = p.substr(0, p.rfind('\\'));
  p = p.substr(0, p.rfind('\\')) + "\\" + fileName;
  return LoadLibraryA(p.c_str());
}

template <typename Fn>
Fn Proc(HMODULE m, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// The first 16 bytes of the Winsock 2 recvfrom.
inline std::vector<uint8_t> RecvfromEntryBytes() {
  HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
  const auto* f = reinterpret_cast<const uint8_t*>(reinterpret_cast<void*>(GetProcAddress(ws2, "recvfrom")));
  return std::vector<uint8_t>(f, f + 16);
}

// A UDP socket bound to a free loopback port; `address` receives where it listens.
// INVALID_SOCKET when it cannot be made or bound.
inline SOCKET LoopbackUdpSocket(sockaddr_in* address) {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in loop{};
  loop.sin_family = AF_INET;
  loop.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&loop), sizeof loop) != 0) {
    if (s != INVALID_SOCKET) closesocket(s);
    return INVALID_SOCKET;
  }
  int n = sizeof *address;
  getsockname(s, reinterpret_cast<sockaddr*>(address), &n);
  return s;
}

}  // namespace tovrel::test_support
