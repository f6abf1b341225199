/*
 * Serves byte ranges from memory, from an open file or from part of another buffer through one
 * page interface. Memory buffers answer with their whole block, while the file buffer asks the
 * file server for aligned pages. A sub-range translates positions, forwards the request to its
 * inner buffer and shifts the answer back. CopyRange bypasses the pages where a direct copy or
 * read is possible.
 */
#include "FileBuffer.h"

#include "FileServer.h"

#include <algorithm>
#include <cstring>

bool IFileBuffer::MakeReady(QFileSize, QFileSize) { return true; }
void IFileBuffer::Prefetch(QFileSize, QFileSize) {}
void IFileBuffer::Reserved() {}
bool IFileBuffer::IsLoading() const { return false; }
bool IFileBuffer::IsReady() const { return true; }

// Generic copy through the pages, for buffers without a faster path.
size_t IFileBuffer::CopyRange(void* dst, QFileSize pos, size_t size)
{
  char* out = static_cast<char*>(dst);
  size_t done = 0;
  while (done < size && pos >= 0 && pos < GetSize())
  {
    QIStreamPage page = ReadPage(pos);
    QFileSize offset = pos - page.start;
    // An empty page, or one that does not contain pos, ends the copy; otherwise the loop could
    // stall or read outside the page.
    if (page.size == 0 || offset < 0 || offset >= QFileSize(page.size)) break;
    // With pages of 4096 bytes, 200 bytes from position 4000 are copied as 96 from the first page
    // and 104 from the next.
    size_t n = std::min(size - done, page.size - size_t(offset));
    std::memcpy(out + done, page.Data() + offset, n);
    done += n;
    pos += QFileSize(n);
  }
  return done;
}

namespace
{
// A whole in-memory block answers every position; the stream tests whether pos is inside.
QIStreamPage WholeBlock(const Ref<QIStreamBuffer>& block, size_t size)
{
  QIStreamPage page;
  page.buffer = block;
  page.start = 0;
  page.size = size;
  return page;
}

size_t CopyFromBlock(const char* data, size_t blockSize, void* dst, QFileSize pos, size_t size)
{
  if (pos < 0 || pos >= QFileSize(blockSize)) return 0;
  // Comparing with the bytes left, rather than adding pos and size, keeps a huge size from
  // overflowing.
  size_t n = std::min(size, blockSize - size_t(pos));
  if (n) std::memcpy(dst, data + pos, n);
  return n;
}
} // namespace

FileBufferMemory::FileBufferMemory(size_t size) : _page(new QIStreamBufferPage(size)), _size(size) {}

FileBufferMemory::FileBufferMemory(Ref<QIStreamBufferPage> page, size_t size)
    : _page(std::move(page)), _size(std::min(size, _page->Capacity()))
{
}

FileBufferMemory::FileBufferMemory(const void* data, size_t size) : _page(new QIStreamBufferPage(size)), _size(size)
{
  if (size) std::memcpy(_page->Data(), data, size);
}

QIStreamPage FileBufferMemory::ReadPage(QFileSize)
{
  return WholeBlock(_page, _size);
}

size_t FileBufferMemory::CopyRange(void* dst, QFileSize pos, size_t size)
{
  return CopyFromBlock(_page->Data(), _size, dst, pos, size);
}

FileBufferFromMemory::FileBufferFromMemory(const void* data, size_t size)
    : _page(new QIStreamBufferTemp(data, size)), _size(size)
{
}

QIStreamPage FileBufferFromMemory::ReadPage(QFileSize)
{
  return WholeBlock(_page, _size);
}

size_t FileBufferFromMemory::CopyRange(void* dst, QFileSize pos, size_t size)
{
  return CopyFromBlock(_page->Data(), _size, dst, pos, size);
}

FileBufferLoading::FileBufferLoading(const char* name) : _name(name ? name : "")
{
  QIFileServerFunctions* server = GFileServerFunctions;
  _handle = server->OpenReadHandle(_name.c_str());
  if (!server->IsValidHandle(_handle))
  {
    _openError = server->LastError();
    // A failed open must not report LSOK, so a server that gives no reason counts as file not
    // found.
    if (_openError == LSOK) _openError = LSFileNotFound;
    return;
  }
  QFileSize size = server->GetFileSize(_handle);
  // A file whose size cannot be determined stays open but reads as empty.
  _size = size < 0 ? 0 : size;
  _open = true;
}

FileBufferLoading::~FileBufferLoading()
{
  // The handle goes to the server installed now, which must be able to close handles from the one
  // that opened it.
  if (_open) GFileServerFunctions->CloseHandle(_name.c_str(), _handle);
}

QIStreamPage FileBufferLoading::ReadPage(QFileSize pos)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileSize pageSize = QFileSize(server->GetPageSize());
  QFileSize start = std::max<QFileSize>(0, std::min(pos, _size));
  // Rounds down to a page boundary. In a 10000-byte file with 4096-byte pages, position 9000 gives
  // start 8192 and a last page of 1808 bytes.
  start -= start % pageSize;
  if (!_open || start >= _size)
  {
    QIStreamPage empty;
    empty.start = start;
    return empty;
  }
  size_t len = size_t(std::min(pageSize, _size - start));
  QIStreamPage page = server->ReadPage(_handle, start, len);
  page.start = start;
  // Without a buffer the size must be 0, so that readers do not touch missing data.
  if (page.buffer.IsNull()) page.size = 0;
  return page;
}

// Prefetch requests go out in blocks of at least 32 KiB (the page size doubled until it gets
// there) and the rest in one last block, without a completion handler.
void FileBufferLoading::Prefetch(QFileSize pos, QFileSize size)
{
  if (!_open || size <= 0) return;
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileSize block = QFileSize(server->GetPageSize());
  // Doubling would never end from a page size of 0, hence the fallback.
  if (block <= 0) block = 4096;
  while (block < 32768) block *= 2;
  QFileSize end = std::min(_size, pos + size);
  // With 32768-byte blocks, 70000 bytes from position 0 become requests of 32768, 32768 and 4464
  // bytes.
  while (pos < end)
  {
    QFileSize len = end - pos;
    if (len > block) len = block;
    server->RequestRange(nullptr, _handle, pos, len);
    pos += len;
  }
}

size_t FileBufferLoading::CopyRange(void* dst, QFileSize pos, size_t size)
{
  if (!_open || pos < 0 || pos >= _size) return 0;
  size_t n = size_t(std::min<QFileSize>(QFileSize(size), _size - pos));
  return GFileServerFunctions->ReadAt(_handle, pos, dst, n);
}

FileBufferSub::FileBufferSub(Ref<IFileBuffer> inner, QFileSize start, QFileSize length) : _inner(std::move(inner))
{
  QFileSize innerSize = _inner->GetSize();
  // Clamping start first keeps available from going negative. An inner size of 1000 with start 900
  // and length 200 leaves a length of 100. The limits are fixed here and do not follow later size
  // changes.
  _start = std::max<QFileSize>(0, std::min(start, innerSize));
  QFileSize available = innerSize - _start;
  _length = (length < 0 || length > available) ? available : length;
}

const char* FileBufferSub::GetData() const
{
  const char* data = _inner->GetData();
  // The inner data may continue past this range, so callers must stop at GetSize().
  return data ? data + _start : nullptr;
}

QIStreamPage FileBufferSub::ReadPage(QFileSize pos)
{
  pos = std::max<QFileSize>(0, std::min(pos, _length));
  QIStreamPage page = _inner->ReadPage(_start + pos);
  // Shift to our positions and cut at our end. A page that begins before our start gets a
  // negative start: the stream only ever reads from pos onwards.
  QIStreamPage out;
  if (page.buffer.IsNull() || page.size == 0)
  {
    out.start = pos;
    return out;
  }
  QFileSize pageEnd = page.start + QFileSize(page.size);
  QFileSize innerEnd = _start + _length;
  // For a range at 5000 of length 2000, the inner page from 4096 to 8192 is cut at 7000. It comes
  // out with start -904 and size 2904, ending exactly at 2000.
  if (pageEnd > innerEnd) pageEnd = innerEnd;
  out.buffer = page.buffer;
  out.start = page.start - _start;
  out.size = pageEnd > page.start ? size_t(pageEnd - page.start) : 0;
  return out;
}

bool FileBufferSub::MakeReady(QFileSize pos, QFileSize size)
{
  pos = std::max<QFileSize>(0, std::min(pos, _length));
  size = std::max<QFileSize>(0, std::min(size, _length - pos));
  return _inner->MakeReady(_start + pos, size);
}

void FileBufferSub::Prefetch(QFileSize pos, QFileSize size)
{
  pos = std::max<QFileSize>(0, std::min(pos, _length));
  size = std::max<QFileSize>(0, std::min(size, _length - pos));
  _inner->Prefetch(_start + pos, size);
}

size_t FileBufferSub::CopyRange(void* dst, QFileSize pos, size_t size)
{
  // An outside position copies nothing here instead of being clamped, since clamping would deliver
  // bytes from another place.
  if (pos < 0 || pos >= _length) return 0;
  size_t n = size_t(std::min<QFileSize>(QFileSize(size), _length - pos));
  return _inner->CopyRange(dst, _start + pos, n);
}

QIStreamPage FileBufferError::ReadPage(QFileSize pos)
{
  QIStreamPage empty;
  empty.start = pos < 0 ? 0 : pos;
  return empty;
}
