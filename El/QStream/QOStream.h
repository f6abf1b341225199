// Output streams: bytes gathered in a write buffer (a page, 64 KiB when created).
#pragma once

#include "LSError.h"
#include "QStreamTypes.h"
#include "StreamBuffer.h"

#include <string>

constexpr size_t QOStreamBufferSize = 65536;

// Never throws: a failed stream ignores writes.
class QOStream
{
public:
  QOStream();
  virtual ~QOStream();
  QOStream(const QOStream&) = delete;
  QOStream& operator=(const QOStream&) = delete;

  void put(char c)
  {
    if (_writePos < _bufferCapacity && !_fail)
    {
      _bufferData[_writePos++] = c;
      if (_writePos > _bufferUsed) _bufferUsed = _writePos;
      return;
    }
    write(&c, 1);
  }
  void write(const void* data, size_t n);

  QFileSize tellp() const { return _bufferStart + QFileSize(_writePos); }
  // Within the buffered range only the write position moves; elsewhere the buffer is written
  // out first (file) or grown and the gap zero-filled (memory).
  virtual void seekp(QFileSize pos);
  // Writes the buffer out (file); memory streams have nothing to flush.
  virtual void flush();
  // Highest stream position written so far.
  QFileSize GetWrittenSize() const;

  bool fail() const { return _fail; }
  LSError GetError() const { return _error; }
  void SetError(LSError error);

protected:
  // Room for more bytes: flush (file) or grow (memory). Answers false when no room can be made.
  virtual bool MakeRoom() = 0;
  // Writes buffer bytes [0, _bufferUsed) at _bufferStart to the destination. Answers success.
  virtual bool WriteOut(const char* data, size_t size, QFileSize pos) = 0;
  // Empties the buffer after writing it out (the flush algorithm).
  void FlushBuffer();
  void GrowBuffer(size_t newCapacity);

  Ref<QIStreamBufferPage> _buffer;
  char* _bufferData = nullptr;
  size_t _bufferCapacity = 0;
  size_t _writePos = 0;       // inside the buffer
  size_t _bufferUsed = 0;     // highest position written inside the buffer
  QFileSize _bufferStart = 0; // stream position of the buffer's first byte
  QFileSize _highest = 0;     // highest stream position written before the current buffer
  bool _fail = false;
  LSError _error = LSOK;
};

// A file written through the file server. Created (or truncated) on open; data is written
// whenever the 64 KiB buffer fills and on flush/close.
class QOFStream : public QOStream
{
public:
  QOFStream() = default;
  explicit QOFStream(const char* name) { open(name); }
  // Flushes and closes a stream that is still open, so that no written data is lost.
  ~QOFStream() override;

  // Creates or truncates the file (append: opens or creates it and writes at its end).
  void open(const char* name, bool append = false);
  // Flushes and closes; a failed close records the system error unless one is recorded already.
  void close();
  bool IsOpen() const;

protected:
  bool MakeRoom() override;
  bool WriteOut(const char* data, size_t size, QFileSize pos) override;

private:
  std::string _name;
  QFileHandle _handle = 0;
};

// Memory output; the buffer doubles whenever it fills.
class QOStrStream : public QOStream
{
public:
  QOStrStream() = default;
  void seekp(QFileSize pos) override;
  void flush() override {}
  // Start of the written bytes (GetWrittenSize() of them, pcount()).
  const char* str() const { return _bufferData; }
  size_t pcount() const { return size_t(GetWrittenSize()); }
  // The page holding the bytes, for handing them on without a copy (for example to a
  // FileBufferMemory); stop writing to the stream once it is handed on.
  Ref<QIStreamBufferPage> GetBuffer() const { return _buffer; }
  // Empties the stream.
  void rewind();

protected:
  bool MakeRoom() override;
  bool WriteOut(const char* data, size_t size, QFileSize pos) override;
};
