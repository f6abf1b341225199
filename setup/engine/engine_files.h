#pragma once
// Small positioned reads of whole files by name (trailer, checksum list), for the
// parts of the engine that do not read through a bank.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

class EngineFile
{
public:
  // Opens an existing file for reading; false when it cannot be opened. An 8-bit name is
  // opened as the C library opens it (the ANSI code page on Windows), a path as it is (wide).
  bool OpenForReading(const std::string& path);
  bool OpenForReading(const std::filesystem::path& path);
  uint64_t Size() const { return m_size; }
  // Reads exactly `size` bytes at `position`; false when they are not all there.
  bool ReadAt(uint64_t position, void* out, size_t size);

private:
  bool MeasureOpened();

  std::ifstream m_file;
  uint64_t m_size = 0;
};

// The whole contents of a file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& bytes);
bool ReadWholeFile(const std::filesystem::path& path, std::string& bytes);
