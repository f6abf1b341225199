#pragma once
// Setup.exe written straight into the distribution: the image with its resources and,
// for a single-file installer, each volume's bank packed directly behind it, then the
// trailer that lets the installer find them. Only the image and what the bank writer
// keeps in flight are in memory, so a game-sized kit builds in the same memory as a
// small one.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bank_writer.h"
#include "volume_table.h"  // kMaxModuleSize

// What a build says when Setup.exe with its appended volumes would outgrow `limit`.
std::string SetupExeTooLarge(uint64_t limit);

class SetupExeWriter
{
public:
  // `maxSize`: the largest Setup.exe the installer finds volumes in (tests pass less).
  explicit SetupExeWriter(std::string path, uint64_t maxSize = kMaxModuleSize);

  // Creates the file and writes the image; `appendedVolumes` slices will follow (their
  // trailer's size counts from the start). False with a reason.
  bool Begin(const std::vector<uint8_t>& image, size_t appendedVolumes, std::string& error);
  // Packs one volume directly behind what is there. Volumes go in the order of their
  // numbers, 1, 2, 3...
  bool AppendVolume(const std::vector<BankInput>& inputs, BankWriteOptions options, std::string& error);
  // Writes the trailer (when volumes were appended) and closes the file; refuses a file
  // larger than the limit.
  bool Finish(std::string& error);

private:
  bool Failed(std::string& error);

  std::string m_path;
  uint64_t m_maxSize;
  std::ofstream m_out;
  uint64_t m_size = 0;
  uint64_t m_trailerSize = 0;
  std::vector<uint32_t> m_sliceSizes;
};
