// A page of executable memory for functions written as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "hex_bytes.h"

class ExecutableBuffer {
 public:
  static constexpr std::size_t kSize = 4096;

  ExecutableBuffer() {
#ifdef _WIN32
    base_ = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, kSize, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
#else
    void* p = mmap(nullptr, kSize, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
#endif
    if (base_ != nullptr) std::memset(base_, 0xCC, kSize);
  }
  ~ExecutableBuffer() {
#ifdef _WIN32
    VirtualFree(base_, 0, MEM_RELEASE);
#else
    munmap(base_, kSize);
#endif
  }
  ExecutableBuffer(const ExecutableBuffer&) = delete;
  ExecutableBuffer& operator=(const ExecutableBuffer&) = delete;

  bool ok() const { return base_ != nullptr; }
  std::uint8_t* at(std::size_t offset) { return base_ + offset; }

  // Writes `hex` at `offset` and returns its address.
  std::uint8_t* Put(std::size_t offset, const char* hex) {
    const std::vector<std::uint8_t> bytes = HexBytes(hex);
    std::memcpy(base_ + offset, bytes.data(), bytes.size());
    return base_ + offset;
  }

  // Writes a rel32 operand at `at` that reaches `destination` (displacement from at + 4).
  static void PutRel32(std::uint8_t* at, const void* destination) {
    const auto d = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(destination) -
                                              (reinterpret_cast<std::uintptr_t>(at) + 4));
    std::memcpy(at, &d, 4);
  }

 private:
  std::uint8_t* base_ = nullptr;
};

// The first `n` bytes at `p`.
inline std::vector<std::uint8_t> BytesAt(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return std::vector<std::uint8_t>(b, b + n);
}
