// The receive filter's endpoint lookup: every used slot found, the lowest of a shared endpoint,
// and nothing stale after slots leave or change.
#include <gtest/gtest.h>

#include "server/core/endpoint_index.h"

namespace tovrel::server {
namespace {

// Endpoints that crowd the buckets: few addresses, many ports, and the reverse.
uint32_t AddressOf(size_t slot) { return slot < 64 ? 0x0100007Fu : 0x0A000000u + static_cast<uint32_t>(slot); }
uint16_t PortOf(size_t slot) { return slot < 64 ? static_cast<uint16_t>(27000 + slot) : 27015; }

TEST(EndpointIndex, FindsEverySlotOfAFullTableAndNothingElse) {
  EndpointIndex index;
  index.Clear();
  EXPECT_EQ(index.Find(0x0100007Fu, 27000), EndpointIndex::kNone);
  for (size_t slot = 0; slot < EndpointIndex::kSlots; ++slot) index.Set(slot, AddressOf(slot), PortOf(slot));
  for (size_t slot = 0; slot < EndpointIndex::kSlots; ++slot)
    EXPECT_EQ(index.Find(AddressOf(slot), PortOf(slot)), static_cast<int>(slot)) << slot;
  EXPECT_EQ(index.Find(0x0100007Fu, 27015 + 200), EndpointIndex::kNone);
  EXPECT_EQ(index.Find(0, 0), EndpointIndex::kNone);  // a free slot's key is never a match

  // Every other slot leaves: the rest stay reachable past the emptied buckets.
  for (size_t slot = 0; slot < EndpointIndex::kSlots; slot += 2) index.Free(slot);
  for (size_t slot = 0; slot < EndpointIndex::kSlots; ++slot)
    EXPECT_EQ(index.Find(AddressOf(slot), PortOf(slot)), slot % 2 ? static_cast<int>(slot) : EndpointIndex::kNone)
        << slot;

  index.Clear();
  for (size_t slot = 0; slot < EndpointIndex::kSlots; ++slot)
    EXPECT_EQ(index.Find(AddressOf(slot), PortOf(slot)), EndpointIndex::kNone) << slot;
}

TEST(EndpointIndex, ASharedEndpointBelongsToItsLowestSlotAndAChangedSlotForgetsItsOldOne) {
  EndpointIndex index;
  index.Clear();
  index.Set(9, 0x0100007Fu, 27005);
  index.Set(5, 0x0100007Fu, 27005);
  EXPECT_EQ(index.Find(0x0100007Fu, 27005), 5);
  index.Free(5);
  EXPECT_EQ(index.Find(0x0100007Fu, 27005), 9);

  index.Set(9, 0x0100007Fu, 27006);  // the slot is taken again by a player from elsewhere
  EXPECT_EQ(index.Find(0x0100007Fu, 27005), EndpointIndex::kNone);
  EXPECT_EQ(index.Find(0x0100007Fu, 27006), 9);

  index.Set(EndpointIndex::kSlots, 0x0100007Fu, 27007);  // no such slot: ignored
  index.Free(EndpointIndex::kSlots);
  EXPECT_EQ(index.Find(0x0100007Fu, 27007), EndpointIndex::kNone);
}

}  // namespace
}  // namespace tovrel::server
