// The few operating-system services both modules need, behind one small header:
// the recursive module lock, the millisecond tick count, wall-clock seconds and the module's path.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel {

// Recursive mutual-exclusion lock with explicit create/destroy, so its life follows Init/ModuleExit.
class RecursiveLock {
 public:
  RecursiveLock() = default;
  RecursiveLock(const RecursiveLock&) = delete;
  RecursiveLock& operator=(const RecursiveLock&) = delete;

  bool Create();   // false when the platform refuses; the lock is then unusable
  void Destroy();  // only after the last Leave
  void Enter();
  void Leave();
  bool Created() const { return created_; }

 private:
  alignas(16) unsigned char storage_[64];
  bool created_ = false;
};

// Holds a created lock for one scope.
class LockGuard {
 public:
  explicit LockGuard(RecursiveLock& lock) : lock_(lock) { lock_.Enter(); }
  ~LockGuard() { lock_.Leave(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  RecursiveLock& lock_;
};

// Milliseconds since system start, wrapping at 2^32.
uint32_t TickCountMs();

// Seconds since 1970-01-01 00:00 UTC as a 64-bit number.
int64_t UnixTimeSeconds();

// The full (long-form) path of the module that contains `moduleHandle` (on Windows the HMODULE,
// elsewhere any address inside the module). False when it cannot be found or does not fit.
bool ModuleFilePath(void* moduleHandle, char* out, size_t capacity);

// The platform's path separator for the folder of the module file.
#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace tovrel
