/*
 * Gathers written bytes in one buffer and leaves it to the derived stream what happens when that
 * is full: the file stream writes it out at its position and reuses it, the memory stream enlarges
 * it. The stream position is always the buffer's start plus the write position inside it. The
 * first error is kept and stops later writes, so callers can check once after closing.
 */
#include "QOStream.h"

#include "FileServer.h"

#include <algorithm>
#include <cstring>

QOStream::QOStream() : _buffer(new QIStreamBufferPage(QOStreamBufferSize))
{
  _bufferData = _buffer->Data();
  _bufferCapacity = _buffer->Capacity();
}

QOStream::~QOStream() = default;

void QOStream::SetError(LSError error)
{
  _fail = true;
  if (_error == LSOK) _error = error;
}

void QOStream::write(const void* data, size_t n)
{
  const char* in = static_cast<const char*>(data);
  size_t done = 0;
  while (done < n && !_fail)
  {
    // With a 65536-byte buffer, 70000 bytes into an empty file stream copy 65536, flush through
    // MakeRoom, then copy the other 4464.
    if (_writePos >= _bufferCapacity && !MakeRoom()) return;
    size_t k = std::min(n - done, _bufferCapacity - _writePos);
    std::memcpy(_bufferData + _writePos, in + done, k);
    _writePos += k;
    if (_writePos > _bufferUsed) _bufferUsed = _writePos;
    done += k;
  }
}

QFileSize QOStream::GetWrittenSize() const
{
  return std::max(_highest, _bufferStart + QFileSize(_bufferUsed));
}

// Leaves tellp() unchanged. With start 0, 100 bytes used and the write position moved back to 40,
// all 100 bytes go out, the start becomes 40 and _highest 100. The buffer is emptied even when the
// stream has failed.
void QOStream::FlushBuffer()
{
  if (!_fail && _bufferUsed > 0)
  {
    WriteOut(_bufferData, _bufferUsed, _bufferStart);
    _highest = std::max(_highest, _bufferStart + QFileSize(_bufferUsed));
  }
  // Writes are positioned, so moving on to the write position needs no file-pointer move.
  _bufferStart += QFileSize(_writePos);
  _writePos = 0;
  _bufferUsed = 0;
}

void QOStream::flush()
{
  FlushBuffer();
}

void QOStream::seekp(QFileSize pos)
{
  if (pos < 0) pos = 0;
  // The end of the used range is included, so seeking there and appending causes no flush.
  if (pos >= _bufferStart && pos <= _bufferStart + QFileSize(_bufferUsed))
  {
    _writePos = size_t(pos - _bufferStart);
    return;
  }
  // Must come before the new start is set, since the buffered bytes belong at the old one.
  FlushBuffer();
  _bufferStart = pos;
}

void QOStream::GrowBuffer(size_t newCapacity)
{
  if (newCapacity <= _bufferCapacity) return;
  _buffer->Resize(newCapacity, _bufferUsed);
  // put() and write() use these cached values directly, so they are read again after each resize.
  _bufferData = _buffer->Data();
  _bufferCapacity = _buffer->Capacity();
}

QOFStream::~QOFStream()
{
  // Closing has to happen here: once ~QOStream runs, the WriteOut override can no longer be
  // reached.
  if (IsOpen()) close();
}

bool QOFStream::IsOpen() const
{
  return GFileServerFunctions->IsValidHandle(_handle);
}

void QOFStream::open(const char* name, bool append)
{
  // Pending bytes must reach the old file before its name, handle and positions are replaced.
  if (IsOpen()) close();
  _name = name ? name : "";
  _fail = false;
  _error = LSOK;
  _writePos = 0;
  _bufferUsed = 0;
  _bufferStart = 0;
  _highest = 0;

  QIFileServerFunctions* server = GFileServerFunctions;
  server->OnBeforeOpenWrite(_name.c_str());
  QFileHandle handle = append ? server->OpenAppendHandle(_name.c_str()) : server->OpenWriteHandle(_name.c_str());
  if (!server->IsValidHandle(handle))
  {
    LSError error = server->LastError();
    SetError(error == LSOK ? LSUnknownError : error);
    _handle = 0;
    return;
  }
  _handle = handle;
  if (append)
  {
    QFileSize size = server->GetFileSize(handle);
    _bufferStart = _highest = size > 0 ? size : 0;
  }
}

void QOFStream::close()
{
  QIFileServerFunctions* server = GFileServerFunctions;
  if (!server->IsValidHandle(_handle)) return;
  flush();
  // CloseHandle stands first in the condition, so the handle is closed even if the flush failed;
  // the earlier error is then kept.
  if (!server->CloseHandle(_name.c_str(), _handle) && _error == LSOK)
  {
    LSError error = server->LastError();
    SetError(error == LSOK ? LSUnknownError : error);
  }
  _handle = 0;
}

bool QOFStream::MakeRoom()
{
  if (!IsOpen()) SetError(LSUnknownError);
  FlushBuffer();
  return !_fail;
}

bool QOFStream::WriteOut(const char* data, size_t size, QFileSize pos)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  if (!server->IsValidHandle(_handle))
  {
    SetError(LSUnknownError);
    return false;
  }
  size_t written = server->WriteAt(_handle, pos, data, size);
  if (written == size) return true;
  LSError error = server->LastError();
  // A short write with no system error is reported as a full disk.
  SetError(error == LSOK ? LSDiskFull : error);
  return false;
}

// _bufferStart stays 0, as no method of this class calls FlushBuffer, so a stream position is also
// a buffer index. Seeking to 200000 with a capacity of 65536 doubles it to 131072, then 262144.
void QOStrStream::seekp(QFileSize pos)
{
  if (pos < 0) pos = 0;
  size_t target = size_t(pos);
  if (target > _bufferUsed)
  {
    // Past the end: grow and zero-fill the gap.
    size_t capacity = _bufferCapacity;
    while (capacity < target) capacity *= 2;
    GrowBuffer(capacity);
    std::memset(_bufferData + _bufferUsed, 0, target - _bufferUsed);
    _bufferUsed = target;
  }
  _writePos = target;
}

// The grown buffer is kept for reuse; only positions and error state are reset.
void QOStrStream::rewind()
{
  _writePos = 0;
  _bufferUsed = 0;
  _bufferStart = 0;
  _highest = 0;
  _fail = false;
  _error = LSOK;
}

bool QOStrStream::MakeRoom()
{
  GrowBuffer(_bufferCapacity * 2);
  return true;
}

bool QOStrStream::WriteOut(const char*, size_t, QFileSize)
{
  return true;
}
