/*
 * Gives each engine test a temporary folder of its own and small helpers to fill and inspect it. A
 * test makes an EngineScratch, builds backslash paths from it with the / operator, and hands them
 * to the code under test or to the helpers, which turn them into host paths through EnginePath.
 * The folder and its contents go when the object does.
 */
#pragma once
// A scratch tree for the engine tests, with installer-style paths into it.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_platform.h"

class EngineScratch
{
public:
  EngineScratch()
  {
    // The counter keeps two folders of one process apart even when the clock gives both the same
    // stamp.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = std::filesystem::temp_directory_path() /
             ("engine-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
  }
  ~EngineScratch()
  {
    // The error_code overloads keep the file system calls from throwing out of the destructor.
    // Owner permissions are added first because read-only files or closed folders could stop the
    // removal.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec); !ec && it != decltype(it)(); ++it)
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  // The folder as an installer path with a trailing backslash.
  std::wstring Folder() const
  {
    std::wstring wide = m_path.wstring();
    for (wchar_t& c : wide)
      if (c == L'/')
        c = L'\\';
    return wide + L'\\';
  }
  std::wstring operator/(const std::wstring& name) const { return Folder() + name; }

private:
  std::filesystem::path m_path;
};

inline void WriteBytes(const std::wstring& path, const std::string& bytes)
{
  std::filesystem::create_directories(EnginePath(path).parent_path());
  std::ofstream out(EnginePath(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file reads as an empty string; use Exists to tell the two apart.
inline std::string ReadBytes(const std::wstring& path)
{
  std::ifstream in(EnginePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::wstring& path)
{
  std::error_code ec;
  return std::filesystem::exists(EnginePath(path), ec);
}
