#pragma once
// The portable heart of a copy job: moves a source into the destination file in
// 262,144-byte chunks, checksumming the bytes as installed. Decoded sources go through one
// buffer; stored bank entries go straight from the bank file (stored_span_copy.h).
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

// Stored bytes that lie as they are in a file the default file server opened: a copy
// moves them with the system's own calls instead of through a buffer.
struct StoredSpan
{
  QFileHandle file = 0;   // the file server's handle (a descriptor or a HANDLE)
  uint64_t position = 0;  // of the first byte in the file
  uint64_t size = 0;      // the declared size: a file that ends sooner is a read error
};

// Where the bytes of one copy come from.
class CopySource
{
public:
  virtual ~CopySource() = default;
  // Up to n bytes into buf; 0 at the end of the data, -1 when the data is damaged, ends
  // before its declared size or cannot be read further.
  virtual long long Read(void* buf, size_t n) = 0;
  // The source as a span of an open file, or null (decoded or in-memory sources, or any
  // source once reading has begun).
  virtual const StoredSpan* Span() const { return nullptr; }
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
  std::FILE* File() const { return m_file; }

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

// Copies source to destination: a stored span straight from its file, anything else
// through `buffer` (resized to kCopyChunkSize). The bytes are checksummed only when
// `checksum` (a file without an expected checksum skips that pass; the result's checksum
// is then 0).
CopyResult CopyChunks(CopySource& source, CopyDestination& destination, std::vector<uint8_t>& buffer,
                      bool checksum, const CopyChunkCallback& afterChunk);
