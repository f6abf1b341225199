// Module texts: printf-style, cut at 127 characters plus the terminating zero.
#pragma once
#include <cstdarg>
#include <cstddef>

namespace tovrel {

constexpr size_t kTextBufferSize = 128;  // 127 characters and the terminating zero

using PrintMessageFn = void (*)(const char* text);

#if defined(__GNUC__)
#define TOVREL_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define TOVREL_PRINTF(fmt, args)
#endif

// Formats into out (capacity bytes, > 0); always terminates, cuts what does not fit.
void FormatTextV(char* out, size_t capacity, const char* format, va_list args);
void FormatText(char* out, size_t capacity, const char* format, ...) TOVREL_PRINTF(3, 4);

// Formats into a 128-byte buffer and passes it to print (nothing happens without a callback).
void PrintFormatted(PrintMessageFn print, const char* format, ...) TOVREL_PRINTF(2, 3);

}  // namespace tovrel
