/*
 * The POSIX side of the platform services, built on pthreads, the monotonic clock and the dynamic
 * loader. The lock is a pthread mutex placed in the object's raw storage_, so Enter and Leave,
 * which do not look at created_, need a successful Create before them.
 */
#include <dlfcn.h>
#include <pthread.h>

#include <cstring>
#include <ctime>

#include "frame/platform.h"

namespace tovrel {

static_assert(sizeof(pthread_mutex_t) <= 64, "lock storage too small");

namespace {
pthread_mutex_t* Mutex(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
}  // namespace

bool RecursiveLock::Create() {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  // A default mutex need not let its owner lock it again; the recursive type does, with one Leave
  // owed for each Enter.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  const bool ok = pthread_mutex_init(Mutex(storage_), &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  created_ = ok;
  return ok;
}

void RecursiveLock::Destroy() {
  if (!created_) return;
  pthread_mutex_destroy(Mutex(storage_));
  created_ = false;
}

void RecursiveLock::Enter() { pthread_mutex_lock(Mutex(storage_)); }
void RecursiveLock::Leave() { pthread_mutex_unlock(Mutex(storage_)); }

uint32_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  // Keeps the low 32 bits: 4294967296 ms becomes 0, the wrap that TickTimer's unsigned subtraction
  // expects.
  return static_cast<uint32_t>(ms);
}

int64_t UnixTimeSeconds() { return static_cast<int64_t>(time(nullptr)); }

bool ModuleFilePath(void* moduleHandle, char* out, size_t capacity) {
  Dl_info info{};
  if (capacity == 0 || dladdr(moduleHandle, &info) == 0 || info.dli_fname == nullptr) return false;
  const size_t n = strlen(info.dli_fname);
  // n leaves out the terminating zero, so a path of 127 characters needs a capacity of 128.
  if (n >= capacity) return false;
  memcpy(out, info.dli_fname, n + 1);
  return true;
}

}  // namespace tovrel
