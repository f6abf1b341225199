// Function interception engine: redirects the entry of a function inside the running process to a
// replacement, keeping the function's own behaviour callable through a 32-byte trampoline.
//
//   static InterceptTrampoline* g_recvfrom_trampoline;      // heap block, alive while intercepted
//   int WSAAPI MyRecvfrom(...) { ...; return TrampolineAs<decltype(&recvfrom)>(g_recvfrom_trampoline)(...); }
//
//   g_recvfrom_trampoline = NewTrampoline();               // a page of its own (see below)
//   if (!InterceptFunction(real_recvfrom, reinterpret_cast<void*>(&MyRecvfrom), g_recvfrom_trampoline)) ...
//   ...
//   RestoreFunction(g_recvfrom_trampoline, reinterpret_cast<void*>(&MyRecvfrom));
//   DeleteTrampoline(g_recvfrom_trampoline);               // whatever RestoreFunction returned
//
// Serves 32-bit x86 (the moved instructions live in the trampoline itself) and x86-64 (the trampoline
// jumps on to code placed within reach of the target; see docs/intercept.md). The engine takes no lock:
// callers serialise their calls and make sure no other thread runs through the target meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

// Last-error values the engine reports (the platform's last error on Windows, InterceptLastError() on all).
enum : std::uint32_t {
  kInterceptErrorAccessDenied = 5,       // the page protection of the target or trampoline could not be changed
  kInterceptErrorInvalidHandle = 6,      // RestoreFunction: the block is no trampoline of an interception in place
  kInterceptErrorNotEnoughMemory = 8,    // x86-64: no executable memory within reach of the target
  kInterceptErrorInvalidBlock = 9,       // RestoreFunction: the target no longer begins with a jump
  kInterceptErrorInvalidAccess = 12,     // RestoreFunction: the target was redirected again by someone else
  kInterceptErrorInvalidData = 13,       // the target's first instructions cannot be moved (or copied back)
  kInterceptErrorInvalidParameter = 87,  // a null target, replacement or trampoline
};

// The caller's 32-byte block. Byte 31 holds the number of bytes moved from the target; the block itself
// is the entry that runs the target's own behaviour. The engine makes its memory executable.
struct alignas(16) InterceptTrampoline {
  unsigned char bytes[32];
};
static_assert(sizeof(InterceptTrampoline) == 32, "the trampoline is exactly 32 bytes");

// A zeroed trampoline alone on its page (null when out of memory), freed with DeleteTrampoline.
// The trampoline runs on every intercepted call: on a page shared with data that is written meanwhile
// (a heap block beside the caller's objects), each such store makes the processor discard the
// instructions it fetched from that page and fetch them again (self-modifying-code detection), which
// costs far more than the call itself. Any other 32-byte block works, only slower.
InterceptTrampoline* NewTrampoline();
void DeleteTrampoline(InterceptTrampoline* trampoline);

// Redirects target to replacement; the target's first instructions move into the trampoline.
// Returns false with the last error set and the target untouched on failure.
bool InterceptFunction(void* target, void* replacement, void* trampoline);

// Puts the target's first instructions back. Returns false with the last error set on failure
// (6: not a trampoline in use, 9: target no longer jumps, 12: target jumps elsewhere now, 13: copy-back failed).
bool RestoreFunction(void* trampoline, void* replacement);

// The calling thread's last error as the engine set it (same value as GetLastError() on Windows).
std::uint32_t InterceptLastError();

// The trampoline as a callable function of the target's type.
template <typename Fn>
inline Fn TrampolineAs(void* trampoline) {
  return reinterpret_cast<Fn>(trampoline);
}
