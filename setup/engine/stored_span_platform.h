#pragma once
// The system calls under CopyStoredSpan (stored_span_platform_posix.cpp / _win32.cpp).
#include <cstdint>
#include <cstdio>

#include "QStream.h"

// The size of an open file; false when the system cannot tell.
bool SpanFileSize(QFileHandle file, uint64_t& size);

// A read-only mapping of [at, at + length) of an open file.
class SpanMapping
{
public:
  SpanMapping() = default;
  ~SpanMapping() { Unmap(); }
  SpanMapping(const SpanMapping&) = delete;
  SpanMapping& operator=(const SpanMapping&) = delete;

  // False when the range cannot be mapped (the caller reads it instead).
  bool Map(QFileHandle file, uint64_t at, size_t length);
  const uint8_t* Data() const { return m_data; }
  void Unmap();

private:
  const uint8_t* m_data = nullptr;  // the first byte asked for
  void* m_base = nullptr;           // the mapping's start (aligned down)
  size_t m_length = 0;              // the mapping's length
};

enum class SpanWrite
{
  Done,
  SourceFault,       // the bytes to write could not be read in (a mapped page failed)
  DestinationFault,  // the write failed or came up short
};

// Writes all of [data, data + size) to the destination file.
SpanWrite WriteSpanBlock(std::FILE* destination, const void* data, size_t size);

// Copies up to `size` bytes at `at` of `file` to the destination without passing them
// through this process. Answers the count moved, 0 when the file ends at `at`, -1 when the
// system cannot copy this way or the copy failed (the caller then goes on through a mapping,
// which also tells a read failure from a write failure).
long long KernelCopy(QFileHandle file, uint64_t at, std::FILE* destination, size_t size);
