#pragma once
// Helpers shared by the bank and setupkit tests: a scratch folder, whole-file I/O and
// a diagnostic-log capture.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "collected_diagnostics.h"

// A fresh folder below the system's temp folder, removed with everything in it.
class ScratchFolder
{
public:
  ScratchFolder()
  {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    m_path = std::filesystem::temp_directory_path() /
             ("bank-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(m_path);
  }
  ~ScratchFolder()
  {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  // A path below the folder ('/'-separated parts are fine on every platform).
  std::string operator/(const std::string& name) const { return (m_path / name).string(); }
  std::string Path() const { return m_path.string(); }

private:
  std::filesystem::path m_path;
};

inline void WriteFileBytes(const std::string& path, const std::string& bytes)
{
  const std::filesystem::path p(path);
  if (p.has_parent_path())
    std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFileBytes(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool AnyLineContains(const CollectedDiagnostics& log, const std::string& text)
{
  for (const std::string& line : log.Lines())
  {
    if (line.find(text) != std::string::npos)
      return true;
  }
  return false;
}

// Deterministic pseudo-random bytes.
inline std::string PseudoRandomBytes(size_t size, uint32_t seed)
{
  std::string out(size, '\0');
  uint32_t x = seed ? seed : 1;
  for (char& c : out)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}
