#include "copy_core.h"

#include <zlib.h>

#include "checksum.h"
#include "engine_platform.h"
#include "gz_stream.h"

namespace {

class LooseSource : public CopySource
{
public:
  explicit LooseSource(gzFile file) : m_file(file) {}
  ~LooseSource() override { gzclose(m_file); }
  long long Read(void* buf, size_t n) override
  {
    const int got = gzread(m_file, buf, static_cast<unsigned>(n));
    return got < 0 ? -1 : got;
  }

private:
  gzFile m_file;
};

class StreamSource : public CopySource
{
public:
  StreamSource(std::unique_ptr<QIStream> stream, bool gunzip, std::shared_ptr<const std::string> owned)
      : m_owned(std::move(owned)), m_stream(std::move(stream))
  {
    if (gunzip)
      m_gz.reset(new QIGzStream(*m_stream));
  }
  long long Read(void* buf, size_t n) override
  {
    if (m_gz)
    {
      const size_t got = m_gz->read(buf, n);
      if (got == 0 && m_gz->fail())
        return -1;
      return static_cast<long long>(got);
    }
    // A stored entry that runs past the end of its bank reads short: that is its end.
    return static_cast<long long>(m_stream->read(buf, n));
  }

private:
  std::shared_ptr<const std::string> m_owned;
  std::unique_ptr<QIStream> m_stream;
  std::unique_ptr<QIGzStream> m_gz;
};

}  // namespace

std::unique_ptr<CopySource> OpenLooseSource(const std::wstring& path)
{
  gzFile file = EngineGzOpen(path);
  if (!file)
    return nullptr;
  gzbuffer(file, 0x10000);
  return std::unique_ptr<CopySource>(new LooseSource(file));
}

std::unique_ptr<CopySource> MakeStreamSource(std::unique_ptr<QIStream> stream, bool gunzip,
                                             std::shared_ptr<const std::string> owned)
{
  if (!stream)
    return nullptr;
  return std::unique_ptr<CopySource>(new StreamSource(std::move(stream), gunzip, std::move(owned)));
}

bool CopyDestination::Open(const std::wstring& path)
{
  Close();
  m_file = EngineOpenFile(path, "wb");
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
  buffer.resize(kCopyChunkSize);
  SetupChecksum sum;
  sum.ResetChecksum();
  CopyResult result;
  for (;;)
  {
    const long long got = source.Read(buffer.data(), buffer.size());
    if (got < 0)
    {
      result.end = CopyEnd::ReadError;
      break;
    }
    if (got == 0)
      break;
    const size_t size = static_cast<size_t>(got);
    if (checksum)
      sum.UpdateChecksum(buffer.data(), size);
    if (!destination.Write(buffer.data(), size))
    {
      result.end = CopyEnd::WriteError;
      break;
    }
    result.bytes += size;
    if (afterChunk && !afterChunk(size))
    {
      result.end = CopyEnd::Cancelled;
      break;
    }
  }
  result.checksum = checksum ? sum.ChecksumValue() : 0;
  return result;
}
