/*
 * Finds the slices appended to a module by working backwards from its end, and builds matching
 * trailers. ReadVolumeTrailer picks the positions where a trailer may end and hands them to
 * TrailerEndingAt, which checks length, magic and count before deriving slice positions from the
 * sizes. Reads go through a ReadAtFunction, so files and memory share one parser. ReadVolumeTable
 * stores the result that SelectVolume later uses, so it has to run first.
 */
#include "volume_table.h"

#include "byte_reader.h"
#include "AppFrame.h"
#include "engine_files.h"
#include "pe_certificate_table.h"

#include <cstdio>
#include <cstring>

namespace {

// The trailer whose last byte lies just before `end`; empty when there is none.
std::vector<VolumeSlice> TrailerEndingAt(const ReadAtFunction& readAt, uint64_t end)
{
  std::vector<VolumeSlice> slices;
  if (end < 4 + kVolumeTrailerFixedSize || end > kMaxModuleSize)
    return slices;
  uint8_t field[4];
  if (!readAt(end - 4, field, 4))
    return slices;
  const uint32_t length = LoadLittleEndian32(field);
  // Bounded before it sizes the buffer: 9 to 9 + 4 * 127 = 517 bytes, and no more than lies ahead
  // of the field, so trailerStart cannot wrap.
  if (length < kVolumeTrailerFixedSize || length > kVolumeTrailerFixedSize + 4 * kMaxVolumeSlices ||
      length > end - 4)
    return slices;
  const uint32_t trailerStart = static_cast<uint32_t>(end - 4 - length);
  std::vector<uint8_t> trailer(length);
  if (!readAt(trailerStart, trailer.data(), length))
    return slices;

  ByteReader reader(trailer.data(), trailer.size());
  char magic[kVolumeTrailerMagicSize];
  uint32_t count = 0;
  reader.ReadBytes(magic, sizeof magic);
  reader.ReadU32(count);
  if (reader.Failed() || std::memcmp(magic, kVolumeTrailerMagic, kVolumeTrailerMagicSize) != 0)
    return slices;
  // The count is limited first, which keeps 4 * count from overflowing in the comparison.
  if (count > kMaxVolumeSlices || length != kVolumeTrailerFixedSize + 4 * count)
    return slices;
  std::vector<uint32_t> sizes(count);
  for (uint32_t& s : sizes)
    reader.ReadU32(s);
  if (reader.Failed())
    return slices;

  // Starts from the last slice backwards; a slice that would begin before the module
  // does makes the whole trailer invalid.
  slices.resize(count);
  // With trailerStart 1000 and sizes 300 and 200, slice 2 starts at 800 and slice 1 at 500.
  uint32_t start = trailerStart;
  for (uint32_t i = count; i-- > 0;)
  {
    if (sizes[i] > start)
      return {};
    start -= sizes[i];
    slices[i] = VolumeSlice{start, sizes[i]};
  }
  return slices;
}

}  // namespace

std::vector<VolumeSlice> ReadVolumeTrailer(const ReadAtFunction& readAt, uint64_t fileSize)
{
  std::vector<VolumeSlice> slices = TrailerEndingAt(readAt, fileSize);
  // A valid trailer that lists no slices is also empty here, so the search goes on as if none were
  // found.
  if (!slices.empty())
    return slices;
  // A signed module: the trailer ends where its certificate table starts, or up to seven
  // zero bytes earlier when the signing tool aligned the table.
  uint64_t tableStart = 0;
  if (!FindTrailingCertificateTable(readAt, fileSize, tableStart))
    return slices;
  for (uint64_t pad = 0; pad < kCertificateTableAlignment && pad <= tableStart; ++pad)
  {
    uint8_t byte = 0;
    // Pad 0 tries the table's start itself; each further step back must cross a zero byte, so real
    // data ends the search.
    if (pad > 0 && (!readAt(tableStart - pad, &byte, 1) || byte != 0))
      break;
    slices = TrailerEndingAt(readAt, tableStart - pad);
    if (!slices.empty())
      return slices;
  }
  return slices;
}

ReadAtFunction MemoryReadAt(const void* data, size_t size)
{
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  return [bytes, size](uint64_t position, void* out, size_t count) {
    // Compared by subtraction because position + count could overflow.
    if (position > size || count > size - position)
      return false;
    if (count > 0)
      std::memcpy(out, bytes + position, count);
    return true;
  };
}

std::vector<VolumeSlice> ReadVolumeTrailerFromMemory(const void* data, size_t size)
{
  return ReadVolumeTrailer(MemoryReadAt(data, size), size);
}

std::vector<uint8_t> MakeVolumeTrailer(const std::vector<uint32_t>& sliceSizes)
{
  std::vector<uint8_t> out(kVolumeTrailerMagic, kVolumeTrailerMagic + kVolumeTrailerMagicSize);
  auto put32 = [&out](uint32_t v) {
    uint8_t b[4];
    StoreLittleEndian32(b, v);
    out.insert(out.end(), b, b + 4);
  };
  put32(static_cast<uint32_t>(sliceSizes.size()));
  for (uint32_t s : sliceSizes)
    put32(s);
  put32(static_cast<uint32_t>(kVolumeTrailerFixedSize + 4 * sliceSizes.size()));
  return out;
}

void ReadVolumeTable(CSetupObject& setup, const std::string& modulePath)
{
  std::vector<VolumeSlice> slices;
  EngineFile file;
  if (file.OpenForReading(modulePath))
  {
    auto readAt = [&file](uint64_t position, void* out, size_t count) {
      return file.ReadAt(position, out, count);
    };
    slices = ReadVolumeTrailer(readAt, file.Size());
  }
  for (size_t i = 0; i < slices.size(); ++i)
    LogF("setup%02d.bin start=%u size=%u", static_cast<int>(i + 1), slices[i].start, slices[i].size);
  // Replaces any earlier table, with an empty one when the module could not be opened.
  setup.volumeTable = std::move(slices);
  setup.volumeTableLoaded = true;
}

VolumeSlice VolumeSliceOf(const std::vector<VolumeSlice>& table, int n)
{
  // Testing n >= 1 before the cast keeps a negative n from becoming a huge index.
  if (n >= 1 && static_cast<size_t>(n) <= table.size())
    return table[n - 1];
  return VolumeSlice();
}

void SelectVolume(CSetupObject& setup, int n)
{
  setup.selectedVolume = VolumeSliceOf(setup.volumeTable, n);
}

std::string VolumeFileName(int n)
{
  char name[32];
  std::snprintf(name, sizeof name, "setup%02d.bin", n);
  return name;
}
