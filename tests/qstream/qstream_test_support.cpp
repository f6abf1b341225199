/*
 * Gives each test its own folder on disk, helpers to write and read whole files in binary, and a
 * repeatable byte pattern to compare against.
 */
#include "qstream_test_support.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
  static std::atomic<int> counter{0};
  // The clock value tells test processes apart, the counter the folders made within one process.
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  _dir = fs::temp_directory_path() /
         ("qstream-test-" + std::to_string(stamp) + "-" + std::to_string(counter.fetch_add(1)));
  fs::create_directories(_dir);
}

TempFolder::~TempFolder()
{
  std::error_code ec;
  // Read-only files left by a test would block removal on Windows.
  for (auto& entry : fs::recursive_directory_iterator(_dir, ec))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(_dir, ec);
}

std::string TempFolder::Path(const char* name) const
{
  return (_dir / name).string();
}

std::string TempFolder::Write(const char* name, const std::string& bytes) const
{
  std::string path = Path(name);
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

std::string ReadWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string PatternBytes(size_t n)
{
  std::string bytes(n, '\0');
  // The first term alone repeats every 256 bytes, so all pages would look alike. The page number
  // times 13 shifts each one: byte 0 is 0, byte 4096 is 13.
  for (size_t i = 0; i < n; ++i) bytes[i] = char((i * 7 + i / 4096 * 13) & 0xFF);
  return bytes;
}
