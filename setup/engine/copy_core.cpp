#include "copy_core.h"

#include <zlib.h>

#include "AppFrame.h"
#include "checksum.h"
#include "engine_platform.h"
#include "gz_stream.h"

namespace {

class LooseSource : public CopySource
{
public:
  LooseSource(gzFile file, std::string name) : m_file(file), m_name(std::move(name)) {}
  ~LooseSource() override { gzclose(m_file); }
  long long Read(void* buf, size_t n) override
  {
    const int got = gzread(m_file, buf, static_cast<unsigned>(n));
    if (got > 0)
      return got;
    // A gzip file that ends early answers its partial data, then 0: only the reader's
    // error state tells that from the real end.
    int code = Z_OK;
    const char* message = gzerror(m_file, &code);
    if (got == 0 && code == Z_OK)
      return 0;
    LogF("Cannot read %s: %s", m_name.c_str(), message && *message ? message : "read error");
    return -1;
  }

private:
  gzFile m_file;
  std::string m_name;
};

class StreamSource : public CopySource
{
public:
  // `rawSize`: the bytes the stream must hold (a stored entry's data size); a stream that
  // the bank cannot fill that far is unreadable.
  StreamSource(std::unique_ptr<QIStream> stream, bool gunzip, std::shared_ptr<const std::string> owned,
               QFileSize rawSize = -1)
      : m_owned(std::move(owned)), m_stream(std::move(stream)), m_short(rawSize >= 0 && m_stream->GetSize() < rawSize)
  {
    if (gunzip)
      m_gz.reset(new QIGzStream(*m_stream));
  }
  long long Read(void* buf, size_t n) override
  {
    if (m_short)
      return -1;
    if (m_gz)
    {
      const size_t got = m_gz->read(buf, n);
      if (got == 0 && m_gz->fail())
        return -1;
      return static_cast<long long>(got);
    }
    return static_cast<long long>(m_stream->read(buf, n));
  }

private:
  std::shared_ptr<const std::string> m_owned;
  std::unique_ptr<QIStream> m_stream;
  bool m_short;
  std::unique_ptr<QIGzStream> m_gz;
};

// A stored entry: exactly its data size, read from the bank in large pieces straight into
// the copy buffer (the file server reads of 4096 bytes or more bypass the pages).
class StoredSource : public CopySource
{
public:
  StoredSource(Ref<IFileBuffer> window, uint64_t size) : m_window(std::move(window)), m_size(size) {}
  long long Read(void* buf, size_t n) override
  {
    const uint64_t rest = m_size - m_done;
    const size_t want = rest < n ? static_cast<size_t>(rest) : n;
    if (want == 0)
      return 0;
    const size_t got = m_window->CopyRange(buf, static_cast<QFileSize>(m_done), want);
    if (got < want)
      return -1;  // the bank ends inside the entry, or the read failed
    m_done += got;
    return static_cast<long long>(got);
  }
  size_t ReadSize() const override { return kStoredReadSize; }

private:
  Ref<IFileBuffer> m_window;  // keeps the bank file open
  uint64_t m_size;
  uint64_t m_done = 0;
};

}  // namespace

std::unique_ptr<CopySource> OpenLooseSource(const std::wstring& path)
{
  gzFile file = EngineGzOpen(path);
  if (!file)
    return nullptr;
  gzbuffer(file, 0x10000);
  return std::unique_ptr<CopySource>(new LooseSource(file, EngineNarrowName(path)));
}

std::unique_ptr<CopySource> MakeStreamSource(std::unique_ptr<QIStream> stream, bool gunzip,
                                             std::shared_ptr<const std::string> owned)
{
  if (!stream)
    return nullptr;
  return std::unique_ptr<CopySource>(new StreamSource(std::move(stream), gunzip, std::move(owned)));
}

std::unique_ptr<CopySource> OpenEntrySource(const QFBank& bank, const std::string& name, bool gunzip)
{
  const BankEntry* entry = bank.Find(name);
  if (!entry)
    return nullptr;
  if (entry->method == kBankMethodStored && !gunzip)
  {
    Ref<IFileBuffer> window = bank.StoredWindow(*entry);
    if (!window)
      return nullptr;
    return std::unique_ptr<CopySource>(new StoredSource(std::move(window), entry->dataSize));
  }
  std::unique_ptr<QIStream> stream = bank.OpenEntry(*entry);
  if (!stream)
    return nullptr;
  const QFileSize rawSize = entry->method == kBankMethodStored ? QFileSize(entry->dataSize) : QFileSize(-1);
  return std::unique_ptr<CopySource>(new StreamSource(std::move(stream), gunzip, nullptr, rawSize));
}

bool CopyDestination::Open(const std::wstring& path)
{
  Close();
  m_file = EngineOpenFile(path, "wb");
  if (m_file)
    std::setvbuf(m_file, nullptr, _IONBF, 0);
  return m_file != nullptr;
}

bool CopyDestination::Write(const void* data, size_t size)
{
  return m_file && std::fwrite(data, 1, size, m_file) == size;
}

bool CopyDestination::Close()
{
  if (!m_file)
    return true;
  const bool ok = std::fclose(m_file) == 0;
  m_file = nullptr;
  return ok;
}

CopyResult CopyChunks(CopySource& source, CopyDestination& destination, std::vector<uint8_t>& buffer,
                      bool checksum, const CopyChunkCallback& afterChunk)
{
  // Page-aligned reads let the system copy whole pages into the buffer.
  const size_t readSize = source.ReadSize();
  const size_t kAlign = 4096;
  if (buffer.size() < readSize + kAlign)
    buffer.resize(readSize + kAlign);
  uint8_t* const data = buffer.data() + (kAlign - reinterpret_cast<uintptr_t>(buffer.data()) % kAlign) % kAlign;
  SetupChecksum sum;
  sum.ResetChecksum();
  CopyResult result;
  for (;;)
  {
    const long long got = source.Read(data, readSize);
    if (got < 0)
    {
      result.end = CopyEnd::ReadError;
      break;
    }
    if (got == 0)
      break;
    // Each chunk is checksummed where the read put it, then written from there.
    for (size_t done = 0, size = static_cast<size_t>(got); done < size && result.end == CopyEnd::Done;)
    {
      const size_t chunk = size - done < kCopyChunkSize ? size - done : kCopyChunkSize;
      if (checksum)
        sum.UpdateChecksum(data + done, chunk);
      if (!destination.Write(data + done, chunk))
      {
        result.end = CopyEnd::WriteError;
        break;
      }
      done += chunk;
      result.bytes += chunk;
      if (afterChunk && !afterChunk(chunk))
        result.end = CopyEnd::Cancelled;
    }
    if (result.end != CopyEnd::Done)
      break;
  }
  result.checksum = checksum ? sum.ChecksumValue() : 0;
  return result;
}
