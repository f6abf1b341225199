#include <sys/mman.h>

#include "near_memory.h"

#ifndef MAP_FIXED_NOREPLACE
#define MAP_FIXED_NOREPLACE 0x100000  // Linux 4.17; older kernels take the address as a hint, checked below
#endif

namespace intercept {
namespace platform {
namespace {

constexpr std::uintptr_t kProbeStep = 0x10000;       // probe every 64 KiB
constexpr std::uintptr_t kLowestAddress = 0x10000;   // below the usual mmap_min_addr

void* TryMapAt(std::uintptr_t address, std::size_t size) {
  void* p = mmap(reinterpret_cast<void*>(address), size, PROT_READ | PROT_WRITE | PROT_EXEC,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  if (reinterpret_cast<std::uintptr_t>(p) != address) {
    munmap(p, size);
    return nullptr;
  }
  return p;
}

}  // namespace

void* AllocateExecutableNear(std::uintptr_t near_address, std::size_t size, std::uint64_t reach) {
  if (size > reach) return nullptr;
  const std::uintptr_t base = near_address & ~(kProbeStep - 1);
  const std::uint64_t limit = reach - size;
  // Nearest first: alternately below and above the target.
  for (std::uint64_t step = 0; step <= limit; step += kProbeStep) {
    if (base >= step + kLowestAddress && near_address - (base - step) <= reach) {
      if (void* p = TryMapAt(base - step, size)) return p;
    }
    const std::uintptr_t above = base + step + kProbeStep;
    if (above > base && above + size - near_address <= reach) {
      if (void* p = TryMapAt(above, size)) return p;
    }
  }
  return nullptr;
}

void FreeExecutable(void* block, std::size_t size) { munmap(block, size); }

}  // namespace platform
}  // namespace intercept
