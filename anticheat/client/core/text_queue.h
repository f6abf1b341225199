// Texts raised while a received packet is handled: ten slots, each empty or owning one
// heap-allocated zero-terminated text, printed and freed in order by the next ModuleRun.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "frame/format_text.h"

namespace tovrel::client {

constexpr size_t kTextQueueSlots = 10;

class TextQueue {
 public:
  // Formats at most 127 characters into a new 128-byte text; dropped when all slots are taken
  // or the allocation fails.
  void Add(const char* format, ...) TOVREL_PRINTF(2, 3);
  // Copies `length` bytes of a received text and adds a terminating zero; dropped like Add.
  void AddBytes(const uint8_t* text, size_t length);

  // Passes each occupied slot from slot 0 on to print, frees and empties it; stops at the first
  // empty slot.
  template <typename Print>
  void Flush(Print print) {
    for (size_t i = 0; i < kTextQueueSlots && slots_[i]; ++i) {
      print(slots_[i].get());
      slots_[i].reset();
    }
  }
  void Clear();
  size_t Count() const;

 private:
  bool Put(std::unique_ptr<char[]> text);
  std::unique_ptr<char[]> slots_[kTextQueueSlots];
};

}  // namespace tovrel::client
