#pragma once
// The portable heart of a copy job: pulls a source through one buffer in 262,144-byte
// chunks into the destination file, checksumming the bytes as installed.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QStream.h"

// The size of one chunk; the job looks at its cancel flag once per chunk.
constexpr size_t kCopyChunkSize = 0x40000;

// Where the bytes of one copy come from.
class CopySource
{
public:
  virtual ~CopySource() = default;
  // Up to n bytes into buf; 0 at the end of the data, -1 when the data is damaged or
  // cannot be read further.
  virtual long long Read(void* buf, size_t n) = 0;
};

// A loose file through zlib's gzip reader (plain and gzip-compressed files alike), or
// nullptr when it cannot be opened.
std::unique_ptr<CopySource> OpenLooseSource(const std::wstring& path);
// An entry stream (bank entry or resource), decoded through QIGzStream when `gunzip`.
// `owned` keeps the bytes a memory stream points to alive for the source's lifetime.
std::unique_ptr<CopySource> MakeStreamSource(std::unique_ptr<QIStream> stream, bool gunzip,
                                             std::shared_ptr<const std::string> owned = nullptr);

// The destination file, opened "wb" (created or truncated, no text translation).
class CopyDestination
{
public:
  CopyDestination() = default;
  ~CopyDestination() { Close(); }
  CopyDestination(const CopyDestination&) = delete;
  CopyDestination& operator=(const CopyDestination&) = delete;

  bool Open(const std::wstring& path);
  // False when fewer bytes were written than asked.
  bool Write(const void* data, size_t size);
  // False when the buffered bytes could not be written out.
  bool Close();

private:
  std::FILE* m_file = nullptr;
};

enum class CopyEnd
{
  Done,        // the source ended
  ReadError,   // the source reported damaged data
  WriteError,  // a write came up short
  Cancelled,   // the chunk callback asked to stop
};

struct CopyResult
{
  CopyEnd end = CopyEnd::Done;
  uint64_t bytes = 0;     // bytes written
  uint32_t checksum = 0;  // of the bytes written
};

// Called after each chunk with its size; false stops the copy (cancel).
using CopyChunkCallback = std::function<bool(size_t chunkBytes)>;

// Copies source to destination through `buffer` (resized to kCopyChunkSize). The bytes
// are checksummed only when `checksum` (a file without an expected checksum skips that
// pass; the result's checksum is then 0).
CopyResult CopyChunks(CopySource& source, CopyDestination& destination, std::vector<uint8_t>& buffer,
                      bool checksum, const CopyChunkCallback& afterChunk);
