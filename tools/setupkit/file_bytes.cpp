/*
 * Reads a whole file into the caller's vector, sized from the end position, and reports a failure
 * as path plus reason.
 */
#include "file_bytes.h"

#include <cerrno>
#include <cstring>
#include <fstream>

bool LoadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string& error)
{
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in)
  {
    error = path.string() + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  const std::streamoff size = in.tellg();
  // tellg gives -1 on failure; the second test matters where size_t is narrower than 64 bits.
  if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX)
  {
    error = path.string() + ": read failed";
    return false;
  }
  bytes.resize(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), size);
  if (in.gcount() != size)
  {
    error = path.string() + ": read failed";
    return false;
  }
  return true;
}
