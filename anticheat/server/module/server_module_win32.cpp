// TovrelServer.dll: the exports Init and GetVer, the five entry points, the module lock and the two
// interceptions of recvfrom (Winsock 2 and the one found in an already loaded "wsock32.dll").
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "frame/format_text.h"
#include "frame/platform.h"
#include "intercept.h"
#include "server/core/server_core.h"
#include "server/module/master_link.h"
#include "server/module/winsock_seam_win32.h"
#include "tovrel_modules.h"

namespace tovrel::server {
namespace {

using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);

struct ModuleState {
  HMODULE handle = nullptr;
  RecursiveLock lock;
  TovrelPrintMessageFn print = nullptr;
  TovrelKickPlayerFn kick = nullptr;
  bool winsockStarted = false;
  InterceptTrampoline* ws2Trampoline = nullptr;
  InterceptTrampoline* ws1Trampoline = nullptr;
  RecvfromFn ws2Recvfrom = nullptr;  // the Winsock 2 function the module links against
  RecvfromFn ws1Recvfrom = nullptr;  // "recvfrom" of "wsock32.dll" as found at Init
  std::unique_ptr<WinsockServerSeam> seam;
  std::unique_ptr<master::MasterIo> masterIo;
  std::unique_ptr<MasterLink> master;
  std::unique_ptr<ServerCore> core;
};

ModuleState g;

void MasterPrint(void*, const char* text) {
  if (g.print) g.print(text);
}

// Both replacements: the lock is held while the real recvfrom runs, then the filter picks out
// the module's frames. After ModuleExit left an interception in place (it could not be undone)
// the call passes straight through.
int Receive(InterceptTrampoline* ModuleState::*trampoline, RecvfromFn ModuleState::*direct, SOCKET s, char* buf,
            int len, int flags, sockaddr* from, int* fromlen) {
  if (!g.lock.Created()) {
    InterceptTrampoline* leftover = g.*trampoline;
    return leftover ? TrampolineAs<RecvfromFn>(leftover)(s, buf, len, flags, from, fromlen)
                    : (g.*direct)(s, buf, len, flags, from, fromlen);
  }
  LockGuard hold(g.lock);
  InterceptTrampoline* t = g.*trampoline;
  if (t == nullptr) return (g.*direct)(s, buf, len, flags, from, fromlen);
  const int result = TrampolineAs<RecvfromFn>(t)(s, buf, len, flags, from, fromlen);
  if (result > 0 && g.core) {
    const size_t sourceLength = (from != nullptr && fromlen != nullptr && *fromlen > 0) ? static_cast<size_t>(*fromlen) : 0;
    g.core->ReceiveFilter(static_cast<SocketHandle>(s), reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(result),
                          reinterpret_cast<uint8_t*>(from), sourceLength);
  }
  return result;
}

int WSAAPI Ws2Replacement(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  return Receive(&ModuleState::ws2Trampoline, &ModuleState::ws2Recvfrom, s, buf, len, flags, from, fromlen);
}

int WSAAPI Ws1Replacement(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  return Receive(&ModuleState::ws1Trampoline, &ModuleState::ws1Recvfrom, s, buf, len, flags, from, fromlen);
}

// GetProcAddress hands back a generic function pointer; go through void* to the real type.
RecvfromFn LookUpRecvfrom(HMODULE library) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<RecvfromFn>(reinterpret_cast<void*>(GetProcAddress(library, "recvfrom")));
}

bool Intercept(RecvfromFn target, void* replacement, InterceptTrampoline** slot) {
  auto* trampoline = new (std::nothrow) InterceptTrampoline();
  if (trampoline == nullptr) return false;
  if (!InterceptFunction(reinterpret_cast<void*>(target), replacement, trampoline)) {
    delete trampoline;
    return false;
  }
  *slot = trampoline;
  return true;
}

// An interception that cannot be undone keeps its trampoline, and the module stays loaded, so the
// target still leads somewhere valid.
void Unintercept(InterceptTrampoline** slot, void* replacement) {
  if (*slot == nullptr) return;
  if (RestoreFunction(*slot, replacement)) {
    delete *slot;
    *slot = nullptr;
    return;
  }
  HMODULE pinned;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(replacement), &pinned);
}

// Init steps 3 to 5 and the module's objects. False: Init undoes everything and fails.
bool StartUp(TovrelPrintMessageFn print, TovrelKickPlayerFn kick) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  g.winsockStarted = true;

  // The replacements wait for the lock Init holds, so they never see the objects half made.
  HMODULE ws2 = GetModuleHandleA("ws2_32.dll");
  g.ws2Recvfrom = LookUpRecvfrom(ws2);
  if (g.ws2Recvfrom == nullptr) return false;
  if (!Intercept(g.ws2Recvfrom, reinterpret_cast<void*>(&Ws2Replacement), &g.ws2Trampoline)) return false;

  HMODULE ws1 = GetModuleHandleA("wsock32.dll");  // only if the game loaded it
  g.ws1Recvfrom = LookUpRecvfrom(ws1);
  if (g.ws1Recvfrom == nullptr) return false;
  if (!Intercept(g.ws1Recvfrom, reinterpret_cast<void*>(&Ws1Replacement), &g.ws1Trampoline)) return false;

  // Only now the settings file is read, so a failed Init prints nothing.
  g.seam.reset(new (std::nothrow) WinsockServerSeam(g.handle, print, kick));
  g.masterIo = master::CreateSystemMasterIo(g.handle);
  if (!g.seam || !g.masterIo) return false;
  const master::MasterEndpoint endpoint = master::LoadMasterEndpoint(*g.masterIo, &MasterPrint, nullptr);
  g.master.reset(new (std::nothrow) MasterLink(*g.masterIo, endpoint, &MasterPrint, nullptr, *g.seam));
  if (!g.master) return false;
  g.core.reset(new (std::nothrow) ServerCore(*g.seam, *g.master));
  if (!g.core) return false;
  g.master->Attach(g.core.get());
  return true;
}

bool TOVREL_CALL ModuleExit() {
  if (!g.lock.Created()) return true;
  g.lock.Enter();
  // "wsock32.dll" first: where both names lead to one function its interception lies on top.
  Unintercept(&g.ws1Trampoline, reinterpret_cast<void*>(&Ws1Replacement));
  Unintercept(&g.ws2Trampoline, reinterpret_cast<void*>(&Ws2Replacement));
  if (g.master) g.master->Shutdown();
  if (g.winsockStarted) WSACleanup();
  g.winsockStarted = false;
  g.core.reset();
  g.master.reset();
  g.masterIo.reset();
  g.seam.reset();
  g.lock.Leave();
  g.lock.Enter();
  g.lock.Leave();
  g.lock.Destroy();
  return true;
}

bool TOVREL_CALL ModuleRun() {
  if (!g.lock.Created()) return true;
  LockGuard hold(g.lock);
  const uint32_t now = TickCountMs();
  return g.core ? g.core->Run(now) : true;
}

void TOVREL_CALL ModuleCommand(const char* command) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->Command(command);
}

void TOVREL_CALL PlayerJoined(uint32_t playerId, uint32_t addressNet, uint16_t portNet, const char* name,
                              const void* identity, int32_t identityLength) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->PlayerJoined(playerId, addressNet, portNet, name, identity, identityLength);
}

void TOVREL_CALL PlayerLeft(uint32_t playerId) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->PlayerLeft(playerId);
}

}  // namespace
}  // namespace tovrel::server

using namespace tovrel::server;

extern "C" uint32_t TOVREL_CALL GetVer() { return kModuleVersion; }

extern "C" bool TOVREL_CALL Init(const char* variant, TovrelPrintMessageFn print, TovrelKickPlayerFn kick,
                                 void* /*reserved*/, TovrelModuleExitFn* moduleExit, TovrelModuleRunFn* moduleRun,
                                 TovrelModuleCommandFn* moduleCommand, TovrelPlayerJoinedFn* playerJoined,
                                 TovrelPlayerLeftFn* playerLeft) {
  if (g.lock.Created()) return false;  // already initialised
  if (!g.lock.Create()) return false;
  g.lock.Enter();
  bool started = false;
  try {
    g.print = print;
    g.kick = kick;
    started = StartUp(print, kick);
  } catch (...) {
    started = false;  // an allocation inside the master settings failed
  }
  if (!started) {
    g.lock.Leave();
    ModuleExit();
    g.print = nullptr;
    g.kick = nullptr;
    return false;
  }
  std::srand(static_cast<unsigned>(tovrel::TickCountMs()));
  g.core->Reset(variant);
  if (moduleExit) *moduleExit = &ModuleExit;
  if (moduleRun) *moduleRun = &ModuleRun;
  if (moduleCommand) *moduleCommand = &ModuleCommand;
  if (playerJoined) *playerJoined = &PlayerJoined;
  if (playerLeft) *playerLeft = &PlayerLeft;
  g.core->Print("Initialized (v%u.%03u)", kModuleVersion / 1000 + 1, kModuleVersion % 1000);
  g.lock.Leave();
  return true;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g.handle = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
