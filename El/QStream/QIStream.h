// Input streams: bytes pulled page by page from a file buffer.
#pragma once

#include "FileBuffer.h"
#include "LSError.h"
#include "QStreamTypes.h"
#include "StreamBuffer.h"

#include <cstring>

class QOStream;

// A byte input stream over a file buffer. Never throws: a failed stream delivers no bytes.
// Derived kinds only choose the source (see Attach); the reading is all here.
class QIStream
{
public:
  QIStream();
  virtual ~QIStream();
  QIStream(const QIStream&) = delete;
  QIStream& operator=(const QIStream&) = delete;

  // The next byte (0..255), or -1 when no more bytes can be had (then eof() is set).
  int get()
  {
    if (_readPos < _pageSize) return static_cast<unsigned char>(_pageData[_readPos++]);
    return GetSlow();
  }
  // Up to n bytes into buf; answers how many were delivered. Fewer than n sets eof(); when at
  // least one byte but fewer than n were delivered, fail() as well.
  size_t read(void* buf, size_t n);
  // Moves n bytes on without delivering them. Fewer than n left: stops at the end, sets eof()
  // and answers false.
  bool skip(size_t n);

  // The bytes already loaded and not yet read (none before the first read of a page): a
  // parser may read them in place and then consume() what it used (at most `available`).
  const unsigned char* buffered(size_t& available) const
  {
    available = _pageSize - _readPos;
    return reinterpret_cast<const unsigned char*>(_pageData) + _readPos;
  }
  void consume(size_t n) { _readPos += n; }

  QFileSize tellg() const { return _pageStart + QFileSize(_readPos); }
  // Moves to an absolute position; clears eof(). Positions past the end read nothing.
  void seekg(QFileSize pos);
  // Bytes between the position and the end of the source.
  QFileSize rest() const;
  // Size of the source.
  QFileSize GetSize() const;

  bool fail() const { return _fail; }
  bool eof() const { return _eof; }
  // Neither failed nor at the end.
  bool good() const { return !_fail && !_eof; }
  LSError GetError() const { return _error; }
  // Clears fail, eof and the code.
  void clear();
  // Fails the stream with a code (sticky until clear()).
  void SetError(LSError error);

  // Moves all remaining bytes to out in chunks of 4096 until fail or end of file.
  void copy(QOStream& out);

  // The source (never null once opened; a FileBufferError before).
  const Ref<IFileBuffer>& GetSource() const { return _source; }

protected:
  // Makes `source` the data of the stream, positioned at 0, flags cleared.
  void Attach(Ref<IFileBuffer> source);
  // Drops the source; the stream then behaves as an empty stream.
  void Detach();

private:
  int GetSlow();
  // Loads the page that contains the current position; false at the end.
  bool LoadPage();
  // Forgets the current page; the next read fetches the page that contains pos.
  void DropPage(QFileSize pos);

  Ref<IFileBuffer> _source;
  QIStreamPage _page;
  const char* _pageData = nullptr;
  QFileSize _pageStart = 0;
  size_t _readPos = 0;
  size_t _pageSize = 0;
  bool _fail = false;
  bool _eof = false;
  LSError _error = LSOK;
};

// A stream on any file buffer.
class QIStreamDataSource : public QIStream
{
public:
  QIStreamDataSource() = default;
  explicit QIStreamDataSource(Ref<IFileBuffer> source) { open(std::move(source)); }
  void open(Ref<IFileBuffer> source);
};

// A stream on a file opened by name through the file server. A missing file gives a failed
// stream (code from the system); start/length select a range (length -2: to the end).
class QIFStream : public QIStreamDataSource
{
public:
  QIFStream() = default;
  explicit QIFStream(const char* name, QFileSize start = 0, QFileSize length = QFileSizeToEnd)
  {
    open(name, start, length);
  }
  using QIStreamDataSource::open;
  void open(const char* name, QFileSize start = 0, QFileSize length = QFileSizeToEnd);
};

// Like QIFStream, but would first look the name up in the loaded banks. No bank list is ever
// turned on by this library's users, so it opens files exactly as QIFStream does.
class QIFStreamB : public QIFStream
{
public:
  QIFStreamB() = default;
  explicit QIFStreamB(const char* name, QFileSize start = 0, QFileSize length = QFileSizeToEnd)
  {
    open(name, start, length);
  }
  using QIFStream::open;
};

// A stream on a memory block that the caller keeps alive (no copy).
class QIStrStream : public QIStreamDataSource
{
public:
  QIStrStream() = default;
  QIStrStream(const void* data, size_t size) { init(data, size); }
  void init(const void* data, size_t size);
};
