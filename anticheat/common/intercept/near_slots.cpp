/*
 * Hands out small executable slots near a given address, so that several interceptions can share
 * one page. A request is served from a pool page within reach if one has a free slot, and
 * otherwise from a newly allocated page. Each page carries a bit mask of its used slots; a release
 * clears the bit and frees the page along with its last slot. The public functions take the pool's
 * lock, and the helpers rely on it being held.
 */
#include <cstring>
#include <mutex>
#include <vector>

#include "near_memory.h"

namespace intercept {
namespace {

// 4096 / 256 gives 16 slots, so the low 16 bits of the mask are in use.
constexpr std::size_t kSlotsPerPage = kNearPageSize / kNearSlotSize;
static_assert(kSlotsPerPage <= 32, "the slot mask is 32 bits");

struct NearPage {
  std::uintptr_t base;
  std::uint32_t used;  // bit i: slot i handed out
};

// Interceptions are rare and few; a plain list under one lock is enough.
struct NearPool {
  std::mutex lock;
  std::vector<NearPage> pages;
};

NearPool& Pool() {
  static NearPool* pool = new NearPool();  // never destroyed: restores may run during process exit
  return *pool;
}

// Subtracts the smaller from the larger, as the unsigned difference would otherwise wrap.
std::uint64_t Distance(std::uintptr_t a, std::uintptr_t b) { return a > b ? a - b : b - a; }

bool PageReaches(const NearPage& page, std::uintptr_t near_address) {
  // The byte farthest from the address is at one end of the page, so testing both ends covers
  // every slot.
  return Distance(page.base, near_address) <= kNearReach &&
         Distance(page.base + kNearPageSize, near_address) <= kNearReach;
}

// Finds the page holding `slot` and its index there; false for anything that is not a slot start.
bool Locate(NearPool& pool, const void* slot, std::size_t* page_index, unsigned* slot_index) {
  const auto at = reinterpret_cast<std::uintptr_t>(slot);
  for (std::size_t i = 0; i < pool.pages.size(); ++i) {
    const std::uintptr_t base = pool.pages[i].base;
    // With 256-byte slots, base + 0x300 is slot 3, while base + 0x310 is refused.
    if (at < base || at >= base + kNearPageSize || (at - base) % kNearSlotSize != 0) continue;
    *page_index = i;
    *slot_index = static_cast<unsigned>((at - base) / kNearSlotSize);
    return true;
  }
  return false;
}

}  // namespace

std::uint8_t* AcquireNearSlot(std::uintptr_t near_address) {
  NearPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  for (NearPage& page : pool.pages) {
    if (!PageReaches(page, near_address)) continue;
    for (unsigned i = 0; i < kSlotsPerPage; ++i) {
      if ((page.used & (1u << i)) != 0) continue;
      page.used |= 1u << i;
      auto* slot = reinterpret_cast<std::uint8_t*>(page.base + i * kNearSlotSize);
      // A reused slot still holds its former contents.
      std::memset(slot, 0, kNearSlotSize);
      return slot;
    }
  }
  void* block = platform::AllocateExecutableNear(near_address, kNearPageSize, kNearReach);
  if (block == nullptr) return nullptr;
  // Mask 1 marks slot 0, the start of the block, as handed out.
  pool.pages.push_back(NearPage{reinterpret_cast<std::uintptr_t>(block), 1u});
  auto* slot = static_cast<std::uint8_t*>(block);
  std::memset(slot, 0, kNearSlotSize);
  return slot;
}

void ReleaseNearSlot(std::uint8_t* slot) {
  NearPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  std::size_t page_index = 0;
  unsigned slot_index = 0;
  // A pointer that is not a slot start in the pool is ignored.
  if (!Locate(pool, slot, &page_index, &slot_index)) return;
  NearPage& page = pool.pages[page_index];
  page.used &= ~(1u << slot_index);
  if (page.used == 0) {
    platform::FreeExecutable(reinterpret_cast<void*>(page.base), kNearPageSize);
    pool.pages.erase(pool.pages.begin() + static_cast<std::ptrdiff_t>(page_index));
  }
}

bool IsNearSlotInUse(const void* slot) {
  NearPool& pool = Pool();
  std::lock_guard<std::mutex> guard(pool.lock);
  std::size_t page_index = 0;
  unsigned slot_index = 0;
  // Locate also accepts free slots, so the mask bit has to decide.
  return Locate(pool, slot, &page_index, &slot_index) && (pool.pages[page_index].used & (1u << slot_index)) != 0;
}

}  // namespace intercept
