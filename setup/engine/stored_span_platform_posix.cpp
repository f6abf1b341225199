// POSIX side of the stored-span copy: mmap, write and copy_file_range.
#include "stored_span_platform.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool SpanFileSize(QFileHandle file, uint64_t& size)
{
  struct stat st;
  if (fstat(static_cast<int>(file), &st) != 0 || st.st_size < 0)
    return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool SpanMapping::Map(QFileHandle file, uint64_t at, size_t length)
{
  // Releases an earlier window first, so one object can be mapped again and again without leaking.
  Unmap();
  if (length == 0)
    return false;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // mmap takes only page-aligned file offsets, so the start is rounded down and the surplus
  // skipped: with 4096-byte pages, at = 10000 gives start 8192 and lead 1808.
  const uint64_t start = at - at % page;
  const size_t lead = static_cast<size_t>(at - start);
  // Populated at once: one sequential read-ahead instead of a fault per few pages.
  void* base = mmap(nullptr, lead + length, PROT_READ, MAP_SHARED | MAP_POPULATE, static_cast<int>(file),
                    static_cast<off_t>(start));
  if (base == MAP_FAILED)
    return false;
  m_base = base;
  m_length = lead + length;
  m_data = static_cast<const uint8_t*>(base) + lead;
  return true;
}

void SpanMapping::Unmap()
{
  if (m_base)
    munmap(m_base, m_length);
  m_base = nullptr;
  m_data = nullptr;
  m_length = 0;
}

SpanWrite WriteSpanBlock(std::FILE* destination, const void* data, size_t size)
{
  const int out = fileno(destination);
  const char* from = static_cast<const char*>(data);
  while (size > 0)
  {
    // write may take fewer bytes than offered, so the loop advances by n and offers the remainder.
    const ssize_t n = write(out, from, size);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EFAULT)
      return SpanWrite::SourceFault;  // a mapped page of the source could not be read in
    // Zero counts as failure too; otherwise a write that makes no progress would loop forever.
    if (n <= 0)
      return SpanWrite::DestinationFault;
    from += n;
    size -= static_cast<size_t>(n);
  }
  return SpanWrite::Done;
}

long long KernelCopy(QFileHandle file, uint64_t at, std::FILE* destination, size_t size)
{
  off_t from = static_cast<off_t>(at);
  for (;;)
  {
    // The call advances the local `from`, not the source's own file position; the null destination
    // offset makes it write at, and advance, the destination's current position.
    const ssize_t n = copy_file_range(static_cast<int>(file), &from, fileno(destination), nullptr, size, 0);
    if (n < 0 && errno == EINTR)
      continue;
    return n;
  }
}
