#pragma once
// The portable heart of a copy job: moves a source through one buffer into the destination
// file, checksumming the bytes where the read put them and writing them from there in
// 262,144-byte chunks (no second pass, no further copy on the way out).
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QStream.h"
#include "qf_bank.h"

// The size of one chunk; the job looks at its cancel flag once per chunk.
constexpr size_t kCopyChunkSize = 0x40000;
// The size of one read of a stored entry: fewer, larger reads into a page-aligned buffer.
constexpr size_t kStoredReadSize = 0x100000;

// Where the bytes of one copy come from.
class CopySource
{
public:
  virtual ~CopySource() = default;
  // Up to n bytes into buf; 0 at the end of the data, -1 when the data is damaged, ends
  // before its declared size or cannot be read further.
  virtual long long Read(void* buf, size_t n) = 0;
  // How many bytes one Read should ask for: decoders fill a chunk, stored bytes come in
  // larger reads straight from the file into the copy buffer.
  virtual size_t ReadSize() const { return kCopyChunkSize; }
};

// A loose file through zlib's gzip reader (plain and gzip-compressed files alike), or
// nullptr when it cannot be opened.
std::unique_ptr<CopySource> OpenLooseSource(const std::wstring& path);
// An entry stream (bank entry or resource), decoded through QIGzStream when `gunzip`.
// `owned` keeps the bytes a memory stream points to alive for the source's lifetime.
std::unique_ptr<CopySource> MakeStreamSource(std::unique_ptr<QIStream> stream, bool gunzip,
                                             std::shared_ptr<const std::string> owned = nullptr);
// Entry `name` of an open bank (decoded through QIGzStream when `gunzip`), or nullptr when
// the bank does not hold it or cannot unpack it. A stored entry must deliver its whole data
// size: one that the bank cannot hold or whose read comes back short is a read error. The
// source keeps the bank's file open; the bank object is not needed afterwards.
std::unique_ptr<CopySource> OpenEntrySource(const QFBank& bank, const std::string& name, bool gunzip);

// The destination file, opened "wb" (created or truncated, no text translation).
class CopyDestination
{
public:
  CopyDestination() = default;
  ~CopyDestination() { Close(); }
  CopyDestination(const CopyDestination&) = delete;
  CopyDestination& operator=(const CopyDestination&) = delete;

  // Unbuffered: every write goes straight to the file, so large blocks are not copied
  // again on the way.
  bool Open(const std::wstring& path);
  // False when fewer bytes were written than asked.
  bool Write(const void* data, size_t size);
  // False when the file could not be closed cleanly.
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

// Copies source to destination through `buffer` (grown to the source's read size plus
// room for page alignment). The bytes are checksummed only when `checksum` (a file without
// an expected checksum skips that pass; the result's checksum is then 0).
CopyResult CopyChunks(CopySource& source, CopyDestination& destination, std::vector<uint8_t>& buffer,
                      bool checksum, const CopyChunkCallback& afterChunk);
