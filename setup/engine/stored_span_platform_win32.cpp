// Windows side of the stored-span copy: a file mapping viewed a window at a time, WriteFile.
#include "stored_span_platform.h"

#include <io.h>
#include <windows.h>

namespace {

HANDLE ToHandle(QFileHandle file) { return reinterpret_cast<HANDLE>(file); }

}  // namespace

bool SpanFileSize(QFileHandle file, uint64_t& size)
{
  LARGE_INTEGER value;
  if (!GetFileSizeEx(ToHandle(file), &value) || value.QuadPart < 0)
    return false;
  size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

bool SpanMapping::Map(QFileHandle file, uint64_t at, size_t length)
{
  Unmap();
  if (length == 0)
    return false;
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const uint64_t granularity = info.dwAllocationGranularity;
  const uint64_t start = at - at % granularity;
  const size_t lead = static_cast<size_t>(at - start);
  const uint64_t end = at + length;
  // The mapping object covers the file up to the window's end; the view is the window.
  HANDLE mapping = CreateFileMappingW(ToHandle(file), nullptr, PAGE_READONLY, static_cast<DWORD>(end >> 32),
                                      static_cast<DWORD>(end & 0xFFFFFFFFu), nullptr);
  if (!mapping)
    return false;
  void* base = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                             static_cast<DWORD>(start & 0xFFFFFFFFu), lead + length);
  // The view keeps the mapping object alive.
  CloseHandle(mapping);
  if (!base)
    return false;
  m_base = base;
  m_length = lead + length;
  m_data = static_cast<const uint8_t*>(base) + lead;
  return true;
}

void SpanMapping::Unmap()
{
  if (m_base)
    UnmapViewOfFile(m_base);
  m_base = nullptr;
  m_data = nullptr;
  m_length = 0;
}

SpanWrite WriteSpanBlock(std::FILE* destination, const void* data, size_t size)
{
  const HANDLE out = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(destination)));
  if (out == INVALID_HANDLE_VALUE)
    return SpanWrite::DestinationFault;
  const char* from = static_cast<const char*>(data);
  while (size > 0)
  {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(out, from, piece, &written, nullptr))
    {
      // A page of the source view that could not be read in fails the write with these.
      const DWORD error = GetLastError();
      if (error == ERROR_NOACCESS || error == ERROR_READ_FAULT || error == ERROR_CRC)
        return SpanWrite::SourceFault;
      return SpanWrite::DestinationFault;
    }
    if (written == 0)
      return SpanWrite::DestinationFault;
    from += written;
    size -= written;
  }
  return SpanWrite::Done;
}

// Windows has no kernel copy of a file range into another file: the mapping does it.
long long KernelCopy(QFileHandle, uint64_t, std::FILE*, size_t) { return -1; }
