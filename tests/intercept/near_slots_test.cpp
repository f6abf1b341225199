// Slots of executable memory within 32-bit displacement reach of a target.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "executable_buffer.h"
#include "near_memory.h"

namespace intercept {
namespace {

std::uint64_t Distance(std::uintptr_t a, std::uintptr_t b) { return a > b ? a - b : b - a; }

TEST(NearSlots, SlotsAreDistinctWithinReachAndGoBackWhenReleased) {
  ExecutableBuffer code;
  ASSERT_TRUE(code.ok());
  const auto target = reinterpret_cast<std::uintptr_t>(code.at(0x100));

  // More than one page worth, so a second page near the target is needed too.
  std::vector<std::uint8_t*> slots;
  std::set<std::uint8_t*> distinct;
  for (std::size_t i = 0; i < kNearPageSize / kNearSlotSize + 2; ++i) {
    std::uint8_t* slot = AcquireNearSlot(target);
    ASSERT_NE(slot, nullptr);
    EXPECT_LE(Distance(reinterpret_cast<std::uintptr_t>(slot), target), kNearReach);
    EXPECT_LE(Distance(reinterpret_cast<std::uintptr_t>(slot) + kNearSlotSize, target), kNearReach);
    EXPECT_TRUE(IsNearSlotInUse(slot));
    EXPECT_FALSE(IsNearSlotInUse(slot + 1));
    slot[0] = 0xC3;  // writable
    slots.push_back(slot);
    distinct.insert(slot);
  }
  EXPECT_EQ(distinct.size(), slots.size());

  for (std::uint8_t* slot : slots) {
    ReleaseNearSlot(slot);
    EXPECT_FALSE(IsNearSlotInUse(slot));
  }
  EXPECT_FALSE(IsNearSlotInUse(code.at(0)));
  ReleaseNearSlot(code.at(0));  // not a slot: ignored
}

}  // namespace
}  // namespace intercept
