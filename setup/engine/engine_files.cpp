/*
 * Reads files by position through a stream whose size is measured once, when it is opened.
 * ReadWholeFile builds on this to fetch a complete file in one read.
 */
#include "engine_files.h"

namespace
{

template <class Path>
bool ReadWhole(const Path& path, std::string& bytes)
{
  EngineFile file;
  // On a 32-bit build a file of 4 GB or more does not fit size_t and is refused before the cast
  // could cut its size.
  if (!file.OpenForReading(path) || file.Size() > SIZE_MAX)
    return false;
  bytes.resize(static_cast<size_t>(file.Size()));
  return bytes.empty() || file.ReadAt(0, &bytes[0], bytes.size());
}

}  // namespace

bool EngineFile::OpenForReading(const std::string& path)
{
  m_file.open(path, std::ios::in | std::ios::binary);
  return MeasureOpened();
}

bool EngineFile::OpenForReading(const std::filesystem::path& path)
{
  m_file.open(path, std::ios::in | std::ios::binary);
  return MeasureOpened();
}

bool EngineFile::MeasureOpened()
{
  if (!m_file.is_open())
    return false;
  m_file.seekg(0, std::ios::end);
  const std::streamoff end = m_file.tellg();
  if (end < 0)
    return false;
  m_size = static_cast<uint64_t>(end);
  return true;
}

bool EngineFile::ReadAt(uint64_t position, void* out, size_t size)
{
  // Subtracting avoids the overflow that position + size could have: with a 10-byte file, 4 bytes
  // at 8 fail because 4 > 2.
  if (!m_file.is_open() || position > m_size || size > m_size - position)
    return false;
  // An earlier short read leaves error flags set, and these would make the seek fail.
  m_file.clear();
  m_file.seekg(static_cast<std::streamoff>(position), std::ios::beg);
  m_file.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
  return static_cast<size_t>(m_file.gcount()) == size;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) { return ReadWhole(path, bytes); }
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes) { return ReadWhole(path, bytes); }
