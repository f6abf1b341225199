/*
 * Writes go to a ".partial" file that Commit renames to the final name, so an existing target
 * stays intact until then; the destructor deletes an uncommitted one.
 */
#include "output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

OutputFile::OutputFile(std::string path) : m_path(std::move(path)), m_temporary(m_path + ".partial") {}

OutputFile::~OutputFile()
{
  if (!m_committed)
    Discard();
}

bool OutputFile::Open(std::string& error)
{
  m_stream.open(m_temporary, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!m_stream.is_open())
  {
    error = m_path + ": cannot create (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

bool OutputFile::Commit(std::string& error)
{
  // Flushed before the state is read, so a failed write of buffered bytes counts; closed before
  // the rename, since Windows refuses to move an open file.
  m_stream.flush();
  const bool good = m_stream.good();
  m_stream.close();
  if (!good || m_stream.fail())
  {
    error = m_path + ": write failed";
    Discard();
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(m_temporary, m_path, ec);
  if (ec)
  {
    error = m_path + ": cannot replace (" + ec.message() + ")";
    Discard();
    return false;
  }
  m_committed = true;
  return true;
}

void OutputFile::Discard()
{
  if (m_stream.is_open())
    m_stream.close();
  // The error_code form doesn't throw on a failed removal, which matters in the destructor.
  std::error_code ec;
  std::filesystem::remove(m_temporary, ec);
}
