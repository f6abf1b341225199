#include <windows.h>

#include <ctime>

#include "frame/platform.h"

namespace tovrel {

static_assert(sizeof(CRITICAL_SECTION) <= 64, "lock storage too small");

namespace {
CRITICAL_SECTION* Section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
}  // namespace

bool RecursiveLock::Create() {
  // The high bit asks for the wait event to be allocated now, so Enter can never fail later.
  if (!InitializeCriticalSectionAndSpinCount(Section(storage_), 0x80000000u)) return false;
  created_ = true;
  return true;
}

void RecursiveLock::Destroy() {
  if (!created_) return;
  DeleteCriticalSection(Section(storage_));
  created_ = false;
}

void RecursiveLock::Enter() { EnterCriticalSection(Section(storage_)); }
void RecursiveLock::Leave() { LeaveCriticalSection(Section(storage_)); }

uint32_t TickCountMs() { return static_cast<uint32_t>(GetTickCount()); }

int64_t UnixTimeSeconds() { return static_cast<int64_t>(_time64(nullptr)); }

bool ModuleFilePath(void* moduleHandle, char* out, size_t capacity) {
  if (capacity == 0 || capacity > 0x7fffffff) return false;
  char shortPath[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(moduleHandle), shortPath, sizeof shortPath);
  if (n == 0 || n >= sizeof shortPath) return false;
  const DWORD longLen = GetLongPathNameA(shortPath, out, static_cast<DWORD>(capacity));
  if (longLen == 0) {
    // The long form is a convenience; the module's own path is still right.
    if (n >= capacity) return false;
    memcpy(out, shortPath, n + 1);
    return true;
  }
  return longLen < capacity;
}

}  // namespace tovrel
