/*
 * Each text gets its own heap buffer, whose ownership passes to the lowest empty slot, so that
 * Flush, which stops at the first gap, meets the texts in the order they were added.
 */
#include "client/core/text_queue.h"

#include <cstdarg>
#include <cstring>
#include <new>

namespace tovrel::client {

bool TextQueue::Put(std::unique_ptr<char[]> text) {
  for (auto& slot : slots_) {
    if (!slot) {
      slot = std::move(text);
      return true;
    }
  }
  return false;  // all ten taken: the text is lost
}

void TextQueue::Add(const char* format, ...) {
  if (Count() == kTextQueueSlots) return;
  std::unique_ptr<char[]> text(new (std::nothrow) char[kTextBufferSize]);
  if (!text) return;
  va_list args;
  va_start(args, format);
  FormatTextV(text.get(), kTextBufferSize, format, args);
  va_end(args);
  Put(std::move(text));
}

void TextQueue::AddBytes(const uint8_t* bytes, size_t length) {
  // A length of SIZE_MAX would make length + 1 wrap to 0, and the terminating zero would land
  // outside the buffer.
  if (Count() == kTextQueueSlots || length == SIZE_MAX) return;
  std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
  if (!text) return;
  // Zero length skips the copy, so bytes may then be null; the result is an empty text that still
  // takes a slot.
  if (length) std::memcpy(text.get(), bytes, length);
  text[length] = '\0';
  Put(std::move(text));
}

void TextQueue::Clear() {
  for (auto& slot : slots_) slot.reset();
}

size_t TextQueue::Count() const {
  size_t n = 0;
  for (const auto& slot : slots_) n += slot ? 1 : 0;
  return n;
}

}  // namespace tovrel::client
