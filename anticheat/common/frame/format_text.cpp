/*
 * Bounded printf-style formatting: the two variadic functions only collect their arguments and
 * leave the cutting and the terminating zero to FormatTextV.
 */
#include "frame/format_text.h"

#include <cstdio>

namespace tovrel {

void FormatTextV(char* out, size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return;
  const int written = std::vsnprintf(out, capacity, format, args);
  if (written < 0) out[0] = '\0';  // encoding error: an empty text rather than garbage
}

void FormatText(char* out, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatTextV(out, capacity, format, args);
  va_end(args);
}

void PrintFormatted(PrintMessageFn print, const char* format, ...) {
  if (print == nullptr) return;
  // The text lives in this stack frame, so print gets a pointer that is valid only until it
  // returns.
  char text[kTextBufferSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  print(text);
}

}  // namespace tovrel
