// File buffers: read-only byte ranges of known size that hand out pages.
#pragma once

#include "LSError.h"
#include "QStreamTypes.h"
#include "RefCount.h"
#include "StreamBuffer.h"

#include <string>

// Completion handler of a range request (see QIFileServerFunctions::RequestRange).
class IFileRequestCompletion
{
public:
  virtual ~IFileRequestCompletion() = default;
  virtual void OnRequestCompleted() = 0;
};

class IFileBuffer : public RefCount
{
public:
  // True for a buffer that could not be made (missing file and the like).
  virtual bool GetError() const = 0;
  // The whole content when it is in memory, else nullptr.
  virtual const char* GetData() const = 0;
  virtual QFileSize GetSize() const = 0;
  // The page that contains pos: the stream reads from pos - page.start on. A position at or past
  // the end answers an empty page (size 0). A range over a page-based buffer may answer a page
  // whose start lies before 0 (the inner page begins before the range); bytes before 0 are
  // never read.
  virtual QIStreamPage ReadPage(QFileSize pos) = 0;
  // Makes a range ready for reading; always ready here.
  virtual bool MakeReady(QFileSize pos, QFileSize size);
  // Announces that a range will be read soon.
  virtual void Prefetch(QFileSize pos, QFileSize size);
  // Copies up to size bytes starting at pos into dst; answers how many were copied
  // (fewer at the end of the buffer or on a read failure).
  virtual size_t CopyRange(void* dst, QFileSize pos, size_t size);
  virtual bool IsLoading() const;
  virtual void Reserved();
  virtual bool IsReady() const;
};

// An owned memory block; the whole block is one page.
class FileBufferMemory : public IFileBuffer
{
public:
  explicit FileBufferMemory(size_t size);
  // Takes the first `size` bytes of an existing page (for example an output stream's buffer).
  FileBufferMemory(Ref<QIStreamBufferPage> page, size_t size);
  // Copies the bytes.
  FileBufferMemory(const void* data, size_t size);

  char* GetWritableData() { return _page->Data(); }

  bool GetError() const override { return false; }
  const char* GetData() const override { return _page->Data(); }
  QFileSize GetSize() const override { return QFileSize(_size); }
  QIStreamPage ReadPage(QFileSize pos) override;
  size_t CopyRange(void* dst, QFileSize pos, size_t size) override;

private:
  Ref<QIStreamBufferPage> _page;
  size_t _size;
};

// Memory that someone else owns (a resource of the data module, for example); the whole block is one page.
class FileBufferFromMemory : public IFileBuffer
{
public:
  FileBufferFromMemory(const void* data, size_t size);

  bool GetError() const override { return false; }
  const char* GetData() const override { return _page->Data(); }
  QFileSize GetSize() const override { return QFileSize(_size); }
  QIStreamPage ReadPage(QFileSize pos) override;
  size_t CopyRange(void* dst, QFileSize pos, size_t size) override;

private:
  Ref<QIStreamBufferTemp> _page;
  size_t _size;
};

// An open file read lazily in pages of the file server's page size, aligned to multiples of it,
// with positioned reads. Opening reads nothing.
class FileBufferLoading : public IFileBuffer
{
public:
  // Opens the file for reading through the file server; GetError() tells whether that failed.
  explicit FileBufferLoading(const char* name);
  ~FileBufferLoading() override;

  // The system error of a failed open (LSOK when the open succeeded).
  LSError OpenError() const { return _openError; }

  bool GetError() const override { return !_open; }
  const char* GetData() const override { return nullptr; }
  QFileSize GetSize() const override { return _size; }
  QIStreamPage ReadPage(QFileSize pos) override;
  void Prefetch(QFileSize pos, QFileSize size) override;
  size_t CopyRange(void* dst, QFileSize pos, size_t size) override;

  QFileHandle GetHandle() const { return _handle; }
  const std::string& GetName() const { return _name; }

private:
  std::string _name;
  QFileHandle _handle;
  QFileSize _size = 0;
  bool _open = false;
  LSError _openError = LSOK;
};

// A range of another buffer: positions are clamped to the range's length and shifted by its start.
class FileBufferSub : public IFileBuffer
{
public:
  // length -2 (QFileSizeToEnd) means up to the end of the inner buffer; start and length are
  // clamped to the inner buffer.
  FileBufferSub(Ref<IFileBuffer> inner, QFileSize start, QFileSize length);

  bool GetError() const override { return _inner->GetError(); }
  const char* GetData() const override;
  QFileSize GetSize() const override { return _length; }
  QIStreamPage ReadPage(QFileSize pos) override;
  bool MakeReady(QFileSize pos, QFileSize size) override;
  void Prefetch(QFileSize pos, QFileSize size) override;
  size_t CopyRange(void* dst, QFileSize pos, size_t size) override;

  const Ref<IFileBuffer>& GetInner() const { return _inner; }
  QFileSize GetStart() const { return _start; }

private:
  Ref<IFileBuffer> _inner;
  QFileSize _start;
  QFileSize _length;
};

// Stands for a file that could not be opened: in error, size 0, every page empty.
class FileBufferError : public IFileBuffer
{
public:
  bool GetError() const override { return true; }
  const char* GetData() const override { return nullptr; }
  QFileSize GetSize() const override { return 0; }
  QIStreamPage ReadPage(QFileSize pos) override;
};
