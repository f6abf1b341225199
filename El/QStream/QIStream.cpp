#include "QIStream.h"

#include "FileServer.h"
#include "QOStream.h"

#include <algorithm>

namespace
{
// Reads at least this long go straight from the source into the caller's buffer.
constexpr size_t DirectReadMin = 4096;
// Stream-to-stream copies move this many bytes at a time.
constexpr size_t CopyChunk = 4096;
} // namespace

QIStream::QIStream() : _source(new FileBufferError) {}

QIStream::~QIStream() = default;

void QIStream::Attach(Ref<IFileBuffer> source)
{
  _source = source ? std::move(source) : Ref<IFileBuffer>(new FileBufferError);
  DropPage(0);
  clear();
}

void QIStream::DropPage(QFileSize pos)
{
  _page = QIStreamPage();
  _pageData = nullptr;
  _pageStart = pos;
  _readPos = 0;
  _pageSize = 0;
}

void QIStream::Detach()
{
  Attach(Ref<IFileBuffer>());
}

void QIStream::clear()
{
  _fail = false;
  _eof = false;
  _error = LSOK;
}

void QIStream::SetError(LSError error)
{
  _fail = true;
  if (_error == LSOK) _error = error;
  // A failed stream delivers nothing more, not even the rest of the current page.
  _pageSize = _readPos;
}

bool QIStream::LoadPage()
{
  QFileSize pos = tellg();
  if (pos >= _source->GetSize())
  {
    // At or past the end: nothing to fetch, and no page read is spent on finding that out.
    DropPage(pos);
    return false;
  }
  QIStreamPage page = _source->ReadPage(pos);
  QFileSize offset = pos - page.start;
  _page = std::move(page);
  _pageData = _page.Data();
  _pageStart = _page.start;
  if (offset < 0 || offset >= QFileSize(_page.size) || _pageData == nullptr)
  {
    // Nothing at this position: keep the position, deliver nothing.
    DropPage(pos);
    return false;
  }
  _readPos = size_t(offset);
  _pageSize = _page.size;
  return true;
}

int QIStream::GetSlow()
{
  if (_fail || !LoadPage())
  {
    _eof = true;
    return -1;
  }
  return static_cast<unsigned char>(_pageData[_readPos++]);
}

size_t QIStream::read(void* buf, size_t n)
{
  if (n == 0) return 0;
  char* out = static_cast<char*>(buf);
  size_t done = 0;
  if (!_fail)
  {
    while (done < n)
    {
      if (_readPos < _pageSize)
      {
        size_t k = std::min(n - done, _pageSize - _readPos);
        std::memcpy(out + done, _pageData + _readPos, k);
        _readPos += k;
        done += k;
        continue;
      }
      if (n - done >= DirectReadMin)
      {
        // Large request: skip the pages and let the source copy straight into the caller's buffer.
        QFileSize pos = tellg();
        size_t k = _source->CopyRange(out + done, pos, n - done);
        DropPage(pos + QFileSize(k));
        done += k;
        if (k == 0) break;
        continue;
      }
      if (!LoadPage()) break;
    }
  }
  if (done < n)
  {
    _eof = true;
    if (done > 0) _fail = true;
  }
  return done;
}

bool QIStream::skip(size_t n)
{
  QFileSize target = tellg() + QFileSize(n);
  if (_fail || target > GetSize())
  {
    seekg(std::min(target, GetSize()));
    _eof = true;
    return false;
  }
  seekg(target);
  return true;
}

void QIStream::seekg(QFileSize pos)
{
  if (pos < 0) pos = 0;
  _eof = false;
  if (!_fail && _pageData && pos >= _pageStart && pos <= _pageStart + QFileSize(_pageSize))
  {
    _readPos = size_t(pos - _pageStart);
    return;
  }
  DropPage(pos);
}

QFileSize QIStream::GetSize() const
{
  return _source->GetSize();
}

QFileSize QIStream::rest() const
{
  QFileSize left = GetSize() - tellg();
  return left > 0 ? left : 0;
}

void QIStream::copy(QOStream& out)
{
  char chunk[CopyChunk];
  while (!_fail && !_eof)
  {
    size_t n = read(chunk, sizeof chunk);
    if (n) out.write(chunk, n);
  }
}

void QIStreamDataSource::open(Ref<IFileBuffer> source)
{
  Attach(std::move(source));
}

void QIFStream::open(const char* name, QFileSize start, QFileSize length)
{
  Ref<FileBufferLoading> file = new FileBufferLoading(name);
  if (file->GetError())
  {
    Attach(new FileBufferError);
    SetError(file->OpenError());
    return;
  }
  if (start != 0 || (length >= 0 && length < file->GetSize()))
    Attach(new FileBufferSub(file, start, length));
  else
    Attach(file);
}

void QIStrStream::init(const void* data, size_t size)
{
  Attach(new FileBufferFromMemory(data, size));
}
