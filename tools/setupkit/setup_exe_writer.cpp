/*
 * Writes Setup.exe to disk as a stream: the image, then the banks, then a trailer made from the
 * bank sizes. Begin comes first, AppendVolume runs once per volume and records its size, and
 * Finish closes the file. m_size counts the bytes along the way so that the limit can be enforced.
 */
#include "setup_exe_writer.h"

#include "build_progress.h"  // FormatByteCount

std::string SetupExeTooLarge(uint64_t limit)
{
  return "Setup.exe with its appended volumes would be larger than " + std::to_string(limit) + " bytes (" +
         FormatByteCount(limit) + "), the most the installer reads; leave out 'append' in kit.txt to write the "
         "volumes as files setupNN.bin beside it";
}

SetupExeWriter::SetupExeWriter(std::string path, uint64_t maxSize) : m_path(std::move(path)), m_maxSize(maxSize) {}

bool SetupExeWriter::Failed(std::string& error)
{
  error = m_path + ": write failed";
  return false;
}

bool SetupExeWriter::Begin(const std::vector<uint8_t>& image, size_t appendedVolumes, std::string& error)
{
  m_out.open(m_path, std::ios::binary | std::ios::trunc);
  if (!m_out)
  {
    error = m_path + ": cannot create";
    return false;
  }
  m_out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  m_size = image.size();
  // The bank sizes are not known yet, so a trailer with as many zero sizes is built just to
  // measure it.
  m_trailerSize = appendedVolumes ? MakeVolumeTrailer(std::vector<uint32_t>(appendedVolumes)).size() : 0;
  return m_out ? true : Failed(error);
}

bool SetupExeWriter::AppendVolume(const std::vector<BankInput>& inputs, BankWriteOptions options, std::string& error)
{
  // Room for the bank such that the trailer still fits below the limit.
  const uint64_t used = m_size + m_trailerSize;
  // With a limit of 1000, 600 bytes written and a trailer of 40, the bank may take 360. Comparing
  // first keeps the unsigned subtraction from wrapping.
  options.maxSize = used < m_maxSize ? std::min<uint64_t>(options.maxSize, m_maxSize - used) : 0;
  options.tooLarge = SetupExeTooLarge(m_maxSize);
  uint64_t bankSize = 0;
  if (!WriteBankTo(m_out, m_path, inputs, options, bankSize, error))
    return false;
  m_size += bankSize;
  m_sliceSizes.push_back(static_cast<uint32_t>(bankSize));
  return true;
}

bool SetupExeWriter::Finish(std::string& error)
{
  if (!m_sliceSizes.empty())
  {
    const std::vector<uint8_t> trailer = MakeVolumeTrailer(m_sliceSizes);
    m_out.write(reinterpret_cast<const char*>(trailer.data()), static_cast<std::streamsize>(trailer.size()));
    m_size += trailer.size();
    if (m_size > m_maxSize)
    {
      error = SetupExeTooLarge(m_maxSize);
      return false;
    }
  }
  m_out.close();
  // Closing flushes the buffer, so a full disk may show up only here.
  return m_out ? true : Failed(error);
}
