#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>

#include "code_protection.h"

namespace intercept {
namespace platform {
namespace {

// One mapping of /proc/self/maps that contains `address`: its bounds and PROT_* bits. The kernel keeps no
// other record of a page's protection that a process can read.
bool FindMapping(std::uintptr_t address, std::uintptr_t* end, std::uint32_t* protection) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return false;
  char line[512];
  bool found = false;
  while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long lo = 0;
    unsigned long long hi = 0;
    char perms[5] = {};
    if (std::sscanf(line, "%llx-%llx %4s", &lo, &hi, perms) != 3) continue;
    if (address < lo || address >= hi) continue;
    *end = static_cast<std::uintptr_t>(hi);
    *protection = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) |
                  (perms[2] == 'x' ? PROT_EXEC : 0);
    found = true;
  }
  std::fclose(maps);
  return found;
}

}  // namespace

std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

bool QueryPageProtection(std::uintptr_t page, std::uint32_t* protection) {
  std::uintptr_t end = 0;
  return FindMapping(page, &end, protection);
}

bool SetPageProtection(std::uintptr_t page, std::uint32_t protection) {
  return mprotect(reinterpret_cast<void*>(page), PageSize(), static_cast<int>(protection)) == 0;
}

std::uint32_t ReadWriteExecuteProtection() { return PROT_READ | PROT_WRITE | PROT_EXEC; }

bool IsReadable(const void* address, std::size_t size) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  const std::uintptr_t end = at + size;
  while (at < end) {
    std::uintptr_t mapping_end = 0;
    std::uint32_t protection = 0;
    if (!FindMapping(at, &mapping_end, &protection) || (protection & PROT_READ) == 0) return false;
    at = mapping_end;
  }
  return true;
}

void FlushInstructionCache(const void* address, std::size_t size) {
  // x86 keeps instruction fetch coherent with stores; this only tells the compiler and emulators.
  char* begin = static_cast<char*>(const_cast<void*>(address));
  __builtin___clear_cache(begin, begin + size);
}

}  // namespace platform
}  // namespace intercept
