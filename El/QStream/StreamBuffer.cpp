/*
 * Sets up the storage behind stream pages: _data points either into an owned array or at borrowed
 * memory.
 */
#include "StreamBuffer.h"

#include <cstring>

QIStreamBufferPage::QIStreamBufferPage(size_t capacity) : _owned(new char[capacity ? capacity : 1])
{
  _data = _owned.get();
  _capacity = capacity;
}

void QIStreamBufferPage::Resize(size_t newCapacity, size_t keep)
{
  if (newCapacity <= _capacity) return;
  std::unique_ptr<char[]> grown(new char[newCapacity]);
  if (keep > _capacity) keep = _capacity;
  if (keep) std::memcpy(grown.get(), _owned.get(), keep);
  _owned = std::move(grown);
  // _data must follow the new array, since the assignment above freed the old one.
  _data = _owned.get();
  _capacity = newCapacity;
}

QIStreamBufferTemp::QIStreamBufferTemp(const void* data, size_t size)
{
  _data = static_cast<char*>(const_cast<void*>(data));
  _capacity = size;
}
