// Texts raised inside the receive path: ten 128-byte slots, printed in order by the next ModuleRun.
#pragma once
#include <cstddef>

#include "frame/format_text.h"

namespace tovrel::server {

constexpr size_t kDeferredLogSlots = 10;

class DeferredLog {
 public:
  // Into the first empty slot; dropped when all ten are taken.
  void Add(const char* format, ...) TOVREL_PRINTF(2, 3);

  // Passes each non-empty slot from slot 0 on to print and empties it; stops at the first empty slot.
  template <typename Print>
  void Flush(Print print) {
    for (size_t i = 0; i < kDeferredLogSlots && slots_[i][0] != '\0'; ++i) {
      print(slots_[i]);
      slots_[i][0] = '\0';
    }
  }

 private:
  char slots_[kDeferredLogSlots][kTextBufferSize] = {};
};

}  // namespace tovrel::server
