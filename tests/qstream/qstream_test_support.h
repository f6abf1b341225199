// Fixtures shared by the stream library tests: a diagnostic sink that keeps the lines, a
// file server that records what the streams ask of it, and temporary files.
#pragma once

#include "AppFrame.h"
#include "FileServer.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Installs itself as the diagnostic object and keeps every line (with its line feed).
class CaptureLog : public AppFrameFunctions
{
public:
  CaptureLog() : _previous(CurrentAppFrameFunctions) { CurrentAppFrameFunctions = this; }
  ~CaptureLog() override { CurrentAppFrameFunctions = _previous; }
  std::vector<std::string> lines;

protected:
  void WriteLine(const char* line) override { lines.emplace_back(line); }

private:
  AppFrameFunctions* _previous;
};

// The default file server with a record of page reads, writes and range requests, and optional
// injected failures of open-for-writing, writes and closing (each reported with its code).
class RecordingFileServer : public QIFileServerFunctions
{
public:
  std::vector<std::pair<QFileSize, size_t>> pageReads; // (position, length asked)
  std::vector<std::pair<QFileSize, size_t>> writes;    // (position, length)
  std::vector<std::pair<QFileSize, QFileSize>> requests;
  int opens = 0;
  LSError failOpenWrite = LSOK;
  LSError failWrite = LSOK; // writes deliver half of what was asked
  LSError failClose = LSOK; // the handle is closed, but the close reports failure

  QIStreamPage ReadPage(QFileHandle handle, QFileSize pos, size_t len) override
  {
    pageReads.emplace_back(pos, len);
    return QIFileServerFunctions::ReadPage(handle, pos, len);
  }
  size_t WriteAt(QFileHandle handle, QFileSize pos, const void* src, size_t len) override
  {
    writes.emplace_back(pos, len);
    if (failWrite != LSOK)
    {
      _injected = failWrite;
      return QIFileServerFunctions::WriteAt(handle, pos, src, len / 2);
    }
    return QIFileServerFunctions::WriteAt(handle, pos, src, len);
  }
  bool RequestRange(IFileRequestCompletion* done, QFileHandle handle, QFileSize pos, QFileSize len) override
  {
    requests.emplace_back(pos, len);
    return QIFileServerFunctions::RequestRange(done, handle, pos, len);
  }
  QFileHandle OpenReadHandle(const char* name) override
  {
    ++opens;
    return QIFileServerFunctions::OpenReadHandle(name);
  }
  QFileHandle OpenWriteHandle(const char* name) override
  {
    ++opens;
    if (failOpenWrite != LSOK)
    {
      _injected = failOpenWrite;
      return QFileHandle(-1);
    }
    return QIFileServerFunctions::OpenWriteHandle(name);
  }
  bool CloseHandle(const char* name, QFileHandle handle) override
  {
    bool closed = QIFileServerFunctions::CloseHandle(name, handle);
    if (failClose == LSOK) return closed;
    _injected = failClose;
    return false;
  }
  LSError LastError() override
  {
    LSError error = _injected;
    _injected = LSOK;
    return error != LSOK ? error : QIFileServerFunctions::LastError();
  }

private:
  LSError _injected = LSOK;
};

// A fresh folder under the system temp folder, removed with everything in it afterwards.
class TempFolder
{
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Full name of a file in the folder, as the library takes it (8-bit).
  std::string Path(const char* name) const;
  // Writes a file and answers its full name.
  std::string Write(const char* name, const std::string& bytes) const;

private:
  std::filesystem::path _dir;
};

std::string ReadWholeFile(const std::string& path);
// Bytes 0..n-1 of a fixed pattern that differs from page to page.
std::string PatternBytes(size_t n);
