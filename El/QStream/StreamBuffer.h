// Pages: reference-counted byte blocks that streams read from and write into.
#pragma once

#include "QStreamTypes.h"
#include "RefCount.h"

#include <memory>

// A byte block with its capacity.
class QIStreamBuffer : public RefCount
{
public:
  char* Data() { return _data; }
  const char* Data() const { return _data; }
  size_t Capacity() const { return _capacity; }

protected:
  char* _data = nullptr;
  size_t _capacity = 0;
};

// A page that owns its bytes (file reads, memory buffers, output buffers).
class QIStreamBufferPage : public QIStreamBuffer
{
public:
  explicit QIStreamBufferPage(size_t capacity);
  // Grows the block to newCapacity (never shrinks), keeping the first `keep` bytes.
  void Resize(size_t newCapacity, size_t keep);

private:
  std::unique_ptr<char[]> _owned;
};

// A page over memory that someone else owns and keeps alive longer than the page. The memory is
// only read through it, never written.
class QIStreamBufferTemp : public QIStreamBuffer
{
public:
  QIStreamBufferTemp(const void* data, size_t size);
};

// A page as handed to a stream: the block, the stream position of its first byte and the
// number of valid bytes in it (never more than the block's capacity).
struct QIStreamPage
{
  Ref<QIStreamBuffer> buffer;
  QFileSize start = 0;
  size_t size = 0;

  const char* Data() const { return buffer ? buffer->Data() : nullptr; }
};
