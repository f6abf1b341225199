#include "module/recvfrom_interception_posix.h"

#include <dlfcn.h>

#include "intercept.h"

namespace tovrel {
namespace {

RecursiveLock* g_lock = nullptr;
ReceiveFilterFn g_filter = nullptr;
RecvfromFn g_direct = nullptr;                 // the function as found at Init
InterceptTrampoline* g_trampoline = nullptr;   // while intercepted

// After ModuleExit left the interception in place (it could not be undone) calls pass straight through.
ssize_t Replacement(int s, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen) {
  if (g_lock == nullptr || !g_lock->Created()) {
    return g_trampoline ? TrampolineAs<RecvfromFn>(g_trampoline)(s, buf, len, flags, from, fromlen)
                        : g_direct(s, buf, len, flags, from, fromlen);
  }
  LockGuard hold(*g_lock);
  if (g_trampoline == nullptr) return g_direct(s, buf, len, flags, from, fromlen);
  const ssize_t result = TrampolineAs<RecvfromFn>(g_trampoline)(s, buf, len, flags, from, fromlen);
  if (result > 0 && g_filter) {
    const size_t sourceLength = (from != nullptr && fromlen != nullptr) ? static_cast<size_t>(*fromlen) : 0;
    g_filter(s, static_cast<const uint8_t*>(buf), static_cast<size_t>(result), reinterpret_cast<uint8_t*>(from),
             sourceLength);
  }
  return result;
}

// Keeps the module mapped for good: its replacement is still reached through a hook on top.
void PinModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Replacement), &info) == 0 || info.dli_fname == nullptr) return;
  dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace

RecvfromFn LibraryRecvfrom() {
  void* f = dlsym(RTLD_NEXT, "recvfrom");
  if (f == nullptr) f = dlsym(RTLD_DEFAULT, "recvfrom");
  return reinterpret_cast<RecvfromFn>(f);
}

bool InstallRecvfromInterception(RecursiveLock& lock, ReceiveFilterFn filter) {
  g_lock = &lock;
  g_filter = filter;
  // Taken over as it is: intercepting once more would put the other hook behind us and send every
  // call round in a circle.
  if (g_trampoline != nullptr) return true;
  g_direct = LibraryRecvfrom();
  if (g_direct == nullptr) return false;
  InterceptTrampoline* trampoline = NewTrampoline();
  if (trampoline == nullptr) return false;
  if (!InterceptFunction(reinterpret_cast<void*>(g_direct), reinterpret_cast<void*>(&Replacement), trampoline)) {
    DeleteTrampoline(trampoline);
    return false;
  }
  g_trampoline = trampoline;
  return true;
}

void RemoveRecvfromInterception() {
  if (g_trampoline == nullptr) return;
  if (RestoreFunction(g_trampoline, reinterpret_cast<void*>(&Replacement))) {
    DeleteTrampoline(g_trampoline);
    g_trampoline = nullptr;
    return;
  }
  PinModule();
}

}  // namespace tovrel
