// TovrelClient.dll: the exports Init and GetVer, the four entry points, the module lock, the two
// interceptions of recvfrom (Winsock 2 and the one found in an already loaded "wsock32.dll") and
// the guarded region around ModuleRun.
#include <winsock2.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <new>

#include "client/core/client_core.h"
#include "client/core/client_master_link.h"
#include "client/module/fault_guard.h"
#include "client/module/game_checks_win32.h"
#include "client/module/winsock_seam_win32.h"
#include "frame/platform.h"
#include "intercept.h"
#include "tovrel_modules.h"

namespace tovrel::client {
namespace {

using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);

struct ModuleState {
  HMODULE handle = nullptr;
  RecursiveLock lock;
  TovrelPrintMessageFn print = nullptr;
  bool winsockStarted = false;
  bool guardInstalled = false;
  InterceptTrampoline* ws2Trampoline = nullptr;
  InterceptTrampoline* ws1Trampoline = nullptr;
  RecvfromFn ws2Recvfrom = nullptr;  // the Winsock 2 function the module links against
  RecvfromFn ws1Recvfrom = nullptr;  // "recvfrom" of "wsock32.dll" as found at Init
  std::unique_ptr<WinsockClientSeam> seam;
  std::unique_ptr<WindowsGameChecks> checks;
  std::unique_ptr<master::MasterIo> masterIo;
  std::unique_ptr<ClientMasterLink> master;
  std::unique_ptr<ClientCore> core;
};

ModuleState g;

void MasterPrint(void*, const char* text) {
  if (g.print) g.print(text);
}

// Both replacements: the lock is held while the real recvfrom runs, then the filter picks out the
// module's frames. After ModuleExit left an interception in place (it could not be undone) the
// call passes straight through.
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
    const size_t sourceLength =
        (from != nullptr && fromlen != nullptr && *fromlen > 0) ? static_cast<size_t>(*fromlen) : 0;
    g.core->ReceiveFilter(static_cast<SocketHandle>(s), reinterpret_cast<const uint8_t*>(buf),
                          static_cast<size_t>(result), reinterpret_cast<uint8_t*>(from), sourceLength);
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

// Init steps 2 to 4 and the module's objects. False: Init undoes everything and fails.
bool StartUp(TovrelPrintMessageFn print) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  g.winsockStarted = true;

  g.seam.reset(new (std::nothrow) WinsockClientSeam(print));
  g.checks.reset(new (std::nothrow) WindowsGameChecks());
  g.masterIo = master::CreateSystemMasterIo(g.handle);
  if (!g.seam || !g.checks || !g.masterIo) return false;
  const master::MasterEndpoint endpoint = master::LoadMasterEndpoint(*g.masterIo, &MasterPrint, nullptr);
  g.master.reset(new (std::nothrow) ClientMasterLink(*g.masterIo, endpoint, &MasterPrint, nullptr));
  if (!g.master) return false;
  g.core.reset(new (std::nothrow) ClientCore(*g.seam, *g.checks, *g.master));
  if (!g.core) return false;
  g.guardInstalled = InstallFaultGuard();
  if (!g.guardInstalled) return false;

  g.ws2Recvfrom = LookUpRecvfrom(GetModuleHandleA("ws2_32.dll"));
  if (g.ws2Recvfrom == nullptr) return false;
  if (!Intercept(g.ws2Recvfrom, reinterpret_cast<void*>(&Ws2Replacement), &g.ws2Trampoline)) return false;

  g.ws1Recvfrom = LookUpRecvfrom(GetModuleHandleA("wsock32.dll"));  // only if the game loaded it
  if (g.ws1Recvfrom == nullptr) return false;
  return Intercept(g.ws1Recvfrom, reinterpret_cast<void*>(&Ws1Replacement), &g.ws1Trampoline);
}

bool TOVREL_CALL ModuleExit() {
  if (!g.lock.Created()) return true;
  g.lock.Enter();
  // "wsock32.dll" first: where both names lead to one function its interception lies on top.
  Unintercept(&g.ws1Trampoline, reinterpret_cast<void*>(&Ws1Replacement));
  Unintercept(&g.ws2Trampoline, reinterpret_cast<void*>(&Ws2Replacement));
  if (g.core) g.core->Shutdown();
  if (g.master) g.master->Shutdown();
  if (g.winsockStarted) WSACleanup();
  g.winsockStarted = false;
  if (g.guardInstalled) RemoveFaultGuard();
  g.guardInstalled = false;
  g.core.reset();
  g.master.reset();
  g.masterIo.reset();
  g.checks.reset();
  g.seam.reset();
  g.lock.Leave();
  g.lock.Enter();
  g.lock.Leave();
  g.lock.Destroy();
  return true;
}

struct RunCall {
  bool keepGoing = true;
};

void RunBody(void* context) {
  auto* call = static_cast<RunCall*>(context);
  const uint32_t now = TickCountMs();
  call->keepGoing = g.core ? g.core->Run(now) : true;
}

bool TOVREL_CALL ModuleRun() {
  if (!g.lock.Created()) return true;
  g.lock.Enter();
  RunCall call;
  if (!RunGuarded(&RunBody, &call)) {
    if (g.print) g.print("Warning: Caught exception");
    g.lock.Leave();
    return true;
  }
  g.lock.Leave();
  return call.keepGoing;
}

void TOVREL_CALL ModuleCommand(const char* command) {
  if (!g.lock.Created()) return;
  LockGuard hold(g.lock);
  if (g.core) g.core->Command(command);
}

// The game may call it or not; it does nothing.
void TOVREL_CALL ModuleReserved(void*) {}

}  // namespace
}  // namespace tovrel::client

using namespace tovrel::client;

extern "C" uint32_t TOVREL_CALL GetVer() { return kModuleVersion; }

extern "C" bool TOVREL_CALL Init(uint32_t serverAddressNet, uint16_t serverPortNet, TovrelPrintMessageFn print,
                                 TovrelModuleExitFn* moduleExit, TovrelModuleRunFn* moduleRun,
                                 TovrelModuleCommandFn* moduleCommand, TovrelModuleReservedFn* moduleReserved) {
  if (g.lock.Created()) return false;  // already initialised
  if (!g.lock.Create()) return false;
  g.lock.Enter();
  bool started = false;
  try {
    g.print = print;
    started = StartUp(print);
  } catch (...) {
    started = false;  // an allocation inside the master settings failed
  }
  if (!started) {
    g.lock.Leave();
    ModuleExit();
    g.print = nullptr;
    return false;
  }
  std::srand(static_cast<unsigned>(tovrel::TickCountMs()));
  g.core->SetServer(serverAddressNet, serverPortNet);
  if (moduleExit) *moduleExit = &ModuleExit;
  if (moduleRun) *moduleRun = &ModuleRun;
  if (moduleCommand) *moduleCommand = &ModuleCommand;
  if (moduleReserved) *moduleReserved = &ModuleReserved;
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
