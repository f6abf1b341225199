// Trampolines on pages of their own.
#include <new>

#include "intercept.h"

namespace {

// 4096 bytes: the page size of every platform the engine serves (x86 and x86-64 Windows and Linux).
constexpr std::size_t kPageSize = 4096;

struct alignas(kPageSize) TrampolinePage {
  InterceptTrampoline trampoline;  // first, so the trampoline's address is the page's
  unsigned char unused[kPageSize - sizeof(InterceptTrampoline)];
};
static_assert(sizeof(TrampolinePage) == kPageSize, "one trampoline fills one page");

}  // namespace

InterceptTrampoline* NewTrampoline() {
  auto* page = new (std::nothrow) TrampolinePage();
  return page != nullptr ? &page->trampoline : nullptr;
}

void DeleteTrampoline(InterceptTrampoline* trampoline) {
  delete reinterpret_cast<TrampolinePage*>(trampoline);
}
