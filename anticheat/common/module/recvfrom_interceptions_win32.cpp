#include "module/recvfrom_interceptions_win32.h"

#include <windows.h>

#include "intercept.h"

namespace tovrel {
namespace {

using RecvfromFn = int(WSAAPI*)(SOCKET, char*, int, int, sockaddr*, int*);

// One intercepted recvfrom: the function as found at Init and the trampoline while intercepted.
struct Interception {
  RecvfromFn direct = nullptr;
  InterceptTrampoline* trampoline = nullptr;
};

RecursiveLock* g_lock = nullptr;
ReceiveFilterFn g_filter = nullptr;
Interception g_ws2;  // the Winsock 2 function the module links against
Interception g_ws1;  // "recvfrom" of "wsock32.dll"

// Both replacements. After ModuleExit left an interception in place (it could not be undone) the
// call passes straight through.
int Receive(Interception& i, SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  if (g_lock == nullptr || !g_lock->Created()) {
    return i.trampoline ? TrampolineAs<RecvfromFn>(i.trampoline)(s, buf, len, flags, from, fromlen)
                        : i.direct(s, buf, len, flags, from, fromlen);
  }
  LockGuard hold(*g_lock);
  if (i.trampoline == nullptr) return i.direct(s, buf, len, flags, from, fromlen);
  const int result = TrampolineAs<RecvfromFn>(i.trampoline)(s, buf, len, flags, from, fromlen);
  if (result > 0 && g_filter) {
    const size_t sourceLength =
        (from != nullptr && fromlen != nullptr && *fromlen > 0) ? static_cast<size_t>(*fromlen) : 0;
    g_filter(s, reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(result), reinterpret_cast<uint8_t*>(from),
             sourceLength);
  }
  return result;
}

int WSAAPI Ws2Replacement(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  return Receive(g_ws2, s, buf, len, flags, from, fromlen);
}

int WSAAPI Ws1Replacement(SOCKET s, char* buf, int len, int flags, sockaddr* from, int* fromlen) {
  return Receive(g_ws1, s, buf, len, flags, from, fromlen);
}

// GetProcAddress hands back a generic function pointer; go through void* to the real type.
RecvfromFn LookUpRecvfrom(const char* library) {
  HMODULE handle = GetModuleHandleA(library);
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<RecvfromFn>(reinterpret_cast<void*>(GetProcAddress(handle, "recvfrom")));
}

bool Intercept(const char* library, RecvfromFn replacement, Interception* i) {
  // An interception an earlier ModuleExit could not undo (someone hooked recvfrom on top of it) is
  // still in place, and its chain still leads into our replacement: it is taken over as it is.
  // Intercepting the target once more would put the other hook behind us and send every call
  // round in a circle.
  if (i->trampoline != nullptr) return true;
  i->direct = LookUpRecvfrom(library);
  if (i->direct == nullptr) return false;
  InterceptTrampoline* trampoline = NewTrampoline();
  if (trampoline == nullptr) return false;
  if (!InterceptFunction(reinterpret_cast<void*>(i->direct), reinterpret_cast<void*>(replacement), trampoline)) {
    DeleteTrampoline(trampoline);
    return false;
  }
  i->trampoline = trampoline;
  return true;
}

void Unintercept(Interception* i, RecvfromFn replacement) {
  if (i->trampoline == nullptr) return;
  if (RestoreFunction(i->trampoline, reinterpret_cast<void*>(replacement))) {
    DeleteTrampoline(i->trampoline);
    i->trampoline = nullptr;
    return;
  }
  HMODULE pinned;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCWSTR>(reinterpret_cast<void*>(replacement)), &pinned);
}

}  // namespace

bool InstallRecvfromInterceptions(RecursiveLock& lock, ReceiveFilterFn filter) {
  g_lock = &lock;
  g_filter = filter;
  return Intercept("ws2_32.dll", &Ws2Replacement, &g_ws2) && Intercept("wsock32.dll", &Ws1Replacement, &g_ws1);
}

void RemoveRecvfromInterceptions() {
  Unintercept(&g_ws1, &Ws1Replacement);
  Unintercept(&g_ws2, &Ws2Replacement);
}

}  // namespace tovrel
