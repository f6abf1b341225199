// Timers on the 32-bit millisecond tick count. Due when now - lastRun >= interval in unsigned
// arithmetic, so the wrap of the tick count after about 49.7 days is harmless.
#pragma once
#include <cstdint>

namespace tovrel {

struct TickTimer {
  uint32_t lastRun = 0;
  uint32_t interval = 0;

  bool Due(uint32_t now) const { return static_cast<uint32_t>(now - lastRun) >= interval; }
  void Set(uint32_t now, uint32_t newInterval) {
    lastRun = now;
    interval = newInterval;
  }
};

}  // namespace tovrel
