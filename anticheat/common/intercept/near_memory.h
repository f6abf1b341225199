// Executable memory close to a target, so a 5-byte jump at the target can reach it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace intercept {

// Largest distance between a target and any byte of its relay and relocated code; leaves room for the
// displacements measured from the ends of instructions.
constexpr std::uint64_t kNearReach = 0x7FFF0000u;

namespace platform {
// Readable, writable and executable memory of `size` bytes lying wholly within `reach` of
// `near_address`, or null.
void* AllocateExecutableNear(std::uintptr_t near_address, std::size_t size, std::uint64_t reach);
void FreeExecutable(void* block, std::size_t size);
}  // namespace platform

// Fixed-size slots carved from near pages, shared by all interceptions of the process.
constexpr std::size_t kNearSlotSize = 256;
constexpr std::size_t kNearPageSize = 4096;

// A zeroed slot of kNearSlotSize bytes within kNearReach of `near_address`, or null.
std::uint8_t* AcquireNearSlot(std::uintptr_t near_address);
// Returns a slot; an emptied page goes back to the system.
void ReleaseNearSlot(std::uint8_t* slot);
// Whether `slot` is the start of a slot handed out and not yet released.
bool IsNearSlotInUse(const void* slot);

}  // namespace intercept
