// The file server: the one table of low-level file operations that all file access of the
// stream library goes through. Replace GFileServerFunctions to redirect or observe file access.
#pragma once

#include "FileBuffer.h"
#include "LSError.h"
#include "QStreamTypes.h"

#include <cstdint>
#include <string>

class QIFileServerFunctions
{
public:
  virtual ~QIFileServerFunctions() = default;

  // Called before a name is opened for writing; the default does nothing and succeeds.
  virtual bool OnBeforeOpenWrite(const char* name);
  // Asks for a range of an open file. Reads are synchronous, so the default calls `done` at once
  // (when given) and succeeds.
  virtual bool RequestRange(IFileRequestCompletion* done, QFileHandle handle, QFileSize pos, QFileSize len);
  // A new page of capacity `len` holding what could be read at pos; its size is what was read.
  virtual QIStreamPage ReadPage(QFileHandle handle, QFileSize pos, size_t len);
  // An existing file, shared for reading. Answers an invalid handle on failure.
  virtual QFileHandle OpenReadHandle(const char* name);
  // Creates or truncates the file, not shared.
  virtual QFileHandle OpenWriteHandle(const char* name);
  // Opens or creates the file, not shared, positioned at its end.
  virtual QFileHandle OpenAppendHandle(const char* name);
  virtual void Reserved();
  // "Handle %x" filled with the handle.
  virtual std::string DescribeHandle(QFileHandle handle);
  virtual bool CloseHandle(const char* name, QFileHandle handle);
  // True unless the handle is 0 or -1.
  virtual bool IsValidHandle(QFileHandle handle) const;
  virtual size_t GetPageSize() const { return 4096; }
  // Nothing when the names are equal ignoring case; else the source is read through a QIFStream
  // and written through a QOFStream. Answers whether the copy is complete.
  virtual bool FileCopy(const char* from, const char* to);
  // Last write time in seconds since 1970-01-01 00:00 UTC (0 when unknown).
  virtual int64_t GetFileTime(QFileHandle handle);
  // The file's size, or -1 when the system cannot report it.
  virtual QFileSize GetFileSize(QFileHandle handle);
  virtual QFileHandle GetSystemHandle(QFileHandle handle) { return handle; }

  // Positioned reads and writes used by the streams' bulk paths and by QOFStream.
  // Answer how many bytes were transferred; fewer than asked means end of file or failure
  // (LastError tells which).
  virtual size_t ReadAt(QFileHandle handle, QFileSize pos, void* dst, size_t len);
  virtual size_t WriteAt(QFileHandle handle, QFileSize pos, const void* src, size_t len);
  // The error of the last failed operation on this thread, mapped to LSError; LSOK when the last
  // operation did not fail (or failed without a system error, such as a short read at the end).
  virtual LSError LastError();
};

// The file server in use; never null. Points at the default object unless replaced.
extern QIFileServerFunctions* GFileServerFunctions;
// The default object (Windows files on Windows, POSIX files elsewhere).
QIFileServerFunctions* DefaultFileServerFunctions();

// Installs a file server for the life of the object and puts the previous one back afterwards.
class ScopedFileServer
{
public:
  explicit ScopedFileServer(QIFileServerFunctions* server) : _previous(GFileServerFunctions)
  {
    GFileServerFunctions = server;
  }
  ~ScopedFileServer() { GFileServerFunctions = _previous; }
  ScopedFileServer(const ScopedFileServer&) = delete;
  ScopedFileServer& operator=(const ScopedFileServer&) = delete;

private:
  QIFileServerFunctions* _previous;
};

// File helpers built on the file server.
class QIFileFunctions
{
public:
  // 0 when the file cannot be opened or the system cannot report its size.
  static QFileSize GetFileSize(const char* name);
  // True when the file can be opened for reading.
  static bool FileExists(const char* name);
};
