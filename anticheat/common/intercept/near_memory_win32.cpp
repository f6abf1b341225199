/*
 * Finds executable memory near an address by walking the address space with VirtualQuery. The
 * search goes down from the address first and then up, stepping over occupied regions and trying
 * to allocate at the free boundaries it meets. The first success is returned, and null means that
 * neither direction gave a block.
 */
#include <windows.h>

#include "near_memory.h"

namespace intercept {
namespace platform {
namespace {

void* TryAllocateAt(std::uintptr_t address, std::size_t size) {
  return VirtualAlloc(reinterpret_cast<void*>(address), size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
}

}  // namespace

void* AllocateExecutableNear(std::uintptr_t near_address, std::size_t size, std::uint64_t reach) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const std::uintptr_t granularity = info.dwAllocationGranularity;
  const auto lowest = reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress);
  const auto highest = reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress);
  if (size > reach) return nullptr;
  const std::uintptr_t lo = near_address > reach + lowest ? near_address - reach : lowest;
  // The end of the block must be in reach too, so its start may lie at most reach - size above.
  const std::uintptr_t hi_limit = near_address + (reach - size);
  const std::uintptr_t hi = hi_limit < highest ? hi_limit : highest;
  const std::uintptr_t start = near_address & ~(granularity - 1);

  // Downward: from region to region, trying each free allocation-granularity boundary.
  for (std::uintptr_t at = start; at >= lo && at >= granularity;) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi) != sizeof mbi) break;
    if (mbi.State == MEM_FREE) {
      if (void* p = TryAllocateAt(at, size)) return p;
      at -= granularity;
      continue;
    }
    const auto region = reinterpret_cast<std::uintptr_t>(mbi.AllocationBase ? mbi.AllocationBase : mbi.BaseAddress);
    if (region < granularity) break;
    // Last boundary below the region: with 64 KiB granularity, a region at 0x250000 leads to
    // 0x240000.
    at = (region - 1) & ~(granularity - 1);
  }
  // Upward.
  for (std::uintptr_t at = start + granularity; at <= hi && at > start;) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi) != sizeof mbi) break;
    if (mbi.State == MEM_FREE) {
      if (void* p = TryAllocateAt(at, size)) return p;
      at += granularity;
      continue;
    }
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    // Rounds up to a boundary: an end at 0x251000 leads to 0x260000.
    at = (end + granularity - 1) & ~(granularity - 1);
  }
  return nullptr;
}

// MEM_RELEASE requires a size of 0 and frees the whole reservation.
void FreeExecutable(void* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace platform
}  // namespace intercept
