/*
 * Opens the pages under a code range for writing and closes them again. The constructor records
 * each page's protection before changing it, and the destructor flushes and then replays that
 * record; after a failed constructor it does nothing.
 */
#include "code_protection.h"

namespace intercept {

WritableCode::WritableCode(void* address, std::size_t size) : address_(address), size_(size) {
  if (address == nullptr || size == 0) return;
  const std::size_t page = platform::PageSize();
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  first_page_ = begin & ~(page - 1);
  // With 4096-byte pages, 5 bytes from page offset 4094 give (4094 + 4) / 4096 + 1 = 2 pages.
  const std::size_t pages = (begin + size - 1 - first_page_) / page + 1;
  if (pages > kMaxPages) return;
  for (std::size_t i = 0; i < pages; ++i) {
    const std::uintptr_t at = first_page_ + i * page;
    if (!platform::QueryPageProtection(at, &previous_[i]) ||
        !platform::SetPageProtection(at, platform::ReadWriteExecuteProtection())) {
      // Page i was not changed, so only the i pages before it are put back.
      RestorePages(i);
      return;
    }
  }
  pages_ = pages;
  ok_ = true;
}

WritableCode::~WritableCode() {
  if (!ok_) return;
  platform::FlushInstructionCache(address_, size_);
  if (!keep_) RestorePages(pages_);
}

void WritableCode::RestorePages(std::size_t count) {
  const std::size_t page = platform::PageSize();
  for (std::size_t i = 0; i < count; ++i) platform::SetPageProtection(first_page_ + i * page, previous_[i]);
}

}  // namespace intercept
