#include "stored_span_copy.h"

#include <algorithm>
#include <vector>

#include "checksum.h"
#include "stored_span_platform.h"

namespace {

// Where a span copy stands; every step adds to `result` and answers whether to go on.
struct SpanCopy
{
  const StoredSpan& span;
  std::FILE* destination;
  const CopyChunkCallback& afterChunk;
  SetupChecksum* sum;
  CopyResult result;

  bool Stop(CopyEnd end)
  {
    result.end = end;
    return false;
  }

  bool Counted(size_t bytes)
  {
    result.bytes += bytes;
    if (afterChunk && !afterChunk(bytes))
      return Stop(CopyEnd::Cancelled);
    return true;
  }

  // Writes the bytes of one window block by block, checksumming each block right after it
  // was written (it is still in the processor's cache then).
  bool WriteWindow(const uint8_t* data, size_t size)
  {
    for (size_t done = 0; done < size;)
    {
      const size_t block = std::min(size - done, kCopyChunkSize);
      switch (WriteSpanBlock(destination, data + done, block))
      {
      case SpanWrite::Done:
        break;
      case SpanWrite::SourceFault:
        return Stop(CopyEnd::ReadError);
      case SpanWrite::DestinationFault:
        return Stop(CopyEnd::WriteError);
      }
      if (sum)
        sum->UpdateChecksum(data + done, block);
      done += block;
      if (!Counted(block))
        return false;
    }
    return true;
  }

  // The kernel copies while it can; false when it cannot go on (the rest goes through
  // the mapping) or the copy has ended.
  bool CopyInKernel(bool& ended)
  {
    while (result.bytes < span.size)
    {
      const size_t piece = static_cast<size_t>(std::min<uint64_t>(span.size - result.bytes, kCopyChunkSize));
      const long long moved = KernelCopy(span.file, span.position + result.bytes, destination, piece);
      if (moved < 0)
        return false;
      if (moved == 0)
      {
        ended = true;
        return Stop(CopyEnd::ReadError);  // the file ends inside the span
      }
      if (!Counted(static_cast<size_t>(moved)))
      {
        ended = true;
        return false;
      }
    }
    ended = true;
    return true;
  }

  void CopyThroughMappings()
  {
    uint64_t fileSize = 0;
    if (!SpanFileSize(span.file, fileSize))
    {
      Stop(CopyEnd::ReadError);
      return;
    }
    const uint64_t spanEnd = span.position + span.size;
    const uint64_t end = std::min(spanEnd, fileSize);  // never map past the end of the file
    std::vector<uint8_t> buffer;
    while (span.position + result.bytes < end)
    {
      const uint64_t at = span.position + result.bytes;
      const size_t length = static_cast<size_t>(std::min<uint64_t>(end - at, kSpanWindowSize));
      SpanMapping mapping;
      const uint8_t* data = nullptr;
      if (mapping.Map(span.file, at, length))
        data = mapping.Data();
      else
      {
        // Not mappable here: read the window instead.
        buffer.resize(length);
        if (GFileServerFunctions->ReadAt(span.file, static_cast<QFileSize>(at), buffer.data(), length) != length)
        {
          Stop(CopyEnd::ReadError);
          return;
        }
        data = buffer.data();
      }
      if (!WriteWindow(data, length))
        return;
    }
    if (end < spanEnd)
      Stop(CopyEnd::ReadError);  // the file ends inside the span
  }
};

}  // namespace

CopyResult CopyStoredSpan(const StoredSpan& span, std::FILE* destination, bool checksum,
                          const CopyChunkCallback& afterChunk)
{
  SetupChecksum sum;
  sum.ResetChecksum();
  SpanCopy copy{span, destination, afterChunk, checksum ? &sum : nullptr, CopyResult()};
  bool ended = false;
  // Without a checksum nobody needs to see the bytes: the kernel copies them when it can.
  if (!destination)
    copy.Stop(CopyEnd::WriteError);
  else if (checksum || !copy.CopyInKernel(ended))
  {
    if (!ended)
      copy.CopyThroughMappings();
  }
  copy.result.checksum = checksum ? sum.ChecksumValue() : 0;
  return copy.result;
}
