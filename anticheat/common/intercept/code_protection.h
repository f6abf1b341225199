// Page protection of code the engine rewrites.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intercept {

namespace platform {
std::size_t PageSize();
// Current protection of the page at `page` (platform value); false when it is not mapped.
bool QueryPageProtection(std::uintptr_t page, std::uint32_t* protection);
// Sets the protection of the one page at `page`.
bool SetPageProtection(std::uintptr_t page, std::uint32_t protection);
std::uint32_t ReadWriteExecuteProtection();
// Whether every byte of [address, address + size) can be read.
bool IsReadable(const void* address, std::size_t size);
void FlushInstructionCache(const void* address, std::size_t size);
}  // namespace platform

// Makes [address, address + size) readable, writable and executable while the object lives; the
// destructor flushes the instruction cache and puts every page's previous protection back, unless
// Keep() leaves the range executable and writable for good (the trampoline).
class WritableCode {
 public:
  WritableCode(void* address, std::size_t size);
  ~WritableCode();
  WritableCode(const WritableCode&) = delete;
  WritableCode& operator=(const WritableCode&) = delete;

  bool ok() const { return ok_; }
  void Keep() { keep_ = true; }

 private:
  static constexpr std::size_t kMaxPages = 2;  // the engine never rewrites more than 32 bytes at once

  void RestorePages(std::size_t count);

  const void* address_;
  std::size_t size_;
  std::uintptr_t first_page_ = 0;
  std::size_t pages_ = 0;
  std::uint32_t previous_[kMaxPages] = {};
  bool ok_ = false;
  bool keep_ = false;
};

}  // namespace intercept
