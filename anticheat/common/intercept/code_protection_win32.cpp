/*
 * The Windows side of the page services, over VirtualQuery and VirtualProtect. Protections travel
 * as raw PAGE_* values, so what QueryPageProtection reports can be handed back to
 * SetPageProtection unchanged.
 */
#include <windows.h>

#include "code_protection.h"

namespace intercept {
namespace platform {

std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

bool QueryPageProtection(std::uintptr_t page, std::uint32_t* protection) {
  MEMORY_BASIC_INFORMATION mbi;
  if (VirtualQuery(reinterpret_cast<void*>(page), &mbi, sizeof mbi) != sizeof mbi) return false;
  // Only committed pages have a protection that could be put back later; reserved and free ones
  // are refused.
  if (mbi.State != MEM_COMMIT) return false;
  *protection = mbi.Protect;
  return true;
}

bool SetPageProtection(std::uintptr_t page, std::uint32_t protection) {
  // VirtualProtect fails without a place for the old protection, even though the value is not used
  // here.
  DWORD old = 0;
  return VirtualProtect(reinterpret_cast<void*>(page), PageSize(), protection, &old) != FALSE;
}

std::uint32_t ReadWriteExecuteProtection() { return PAGE_EXECUTE_READWRITE; }

bool IsReadable(const void* address, std::size_t size) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t end = at + size;
  while (at < end) {
    MEMORY_BASIC_INFORMATION mbi;
    if (VirtualQuery(reinterpret_cast<void*>(at), &mbi, sizeof mbi) != sizeof mbi) return false;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    // A guard page raises an exception on first touch, so it counts as unreadable whatever its
    // access bits say.
    if (mbi.State != MEM_COMMIT || (mbi.Protect & readable) == 0 || (mbi.Protect & PAGE_GUARD) != 0) return false;
    // Steps to the end of the region, so a range over two regions takes two queries.
    at = reinterpret_cast<std::uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
  }
  return true;
}

void FlushInstructionCache(const void* address, std::size_t size) {
  ::FlushInstructionCache(GetCurrentProcess(), address, size);
}

}  // namespace platform
}  // namespace intercept
