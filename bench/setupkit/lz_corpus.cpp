/*
 * Builds the byte buffers that the compression benchmarks feed to the encoders. LzCorpus picks one
 * generator by kind, and each returns exactly the size asked for, mostly by appending whole units
 * past it and cutting the tail. The synthetic kinds start a fresh Random from one fixed seed, so a
 * shorter buffer is a prefix of a longer one. Text instead depends on the sources under
 * KIT_SOURCE_DIR.
 */
#include "lz_corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// xorshift32: the same bytes on every machine and every run.
struct Random
{
  uint32_t x = 2463534242u;
  // The state must never be zero, since shifts and xors would keep it zero.
  uint32_t Next() { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; }
};

std::vector<uint8_t> Words(size_t size)
{
  static const char* const words[] = {"texture ", "model ", "level ", "sound ", "script ", "the ", "of ", "data\\"};
  std::vector<uint8_t> out;
  Random r;
  while (out.size() < size)
  {
    for (int i = 0; i < 64; ++i)
      for (const char* w = words[r.Next() & 7]; *w; ++w)
        out.push_back(static_cast<uint8_t>(*w));
    // Values 0 to 63 in no pattern, so long matches are rare here.
    for (int i = 0; i < 256; ++i)
      out.push_back(static_cast<uint8_t>(r.Next() & 0x3F));
  }
  out.resize(size);
  return out;
}

// Every .cpp and .h file below the source folders, sorted by path, repeated if short.
std::vector<uint8_t> Text(size_t size)
{
  std::vector<fs::path> files;
  for (const char* folder : {"setup", "tools", "El", "anticheat"})
  {
    // A missing folder sets ec and is skipped; an error midway ends that folder's walk only.
    std::error_code ec;
    for (fs::recursive_directory_iterator it(fs::path(KIT_SOURCE_DIR) / folder, ec), end; !ec && it != end;
         it.increment(ec))
    {
      const std::string ext = it->path().extension().string();
      if (it->is_regular_file() && (ext == ".cpp" || ext == ".h"))
        files.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting keeps the bytes the same between runs.
  std::sort(files.begin(), files.end());
  std::vector<uint8_t> out;
  // With no files found the loop is skipped and resize returns all zeros.
  while (out.size() < size && !files.empty())
  {
    for (const fs::path& file : files)
    {
      std::ifstream in(file, std::ios::binary);
      out.insert(out.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (out.size() >= size)
        break;
    }
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> Tables(size_t size)
{
  std::vector<uint8_t> out;
  Random r;
  while (out.size() < size)
  {
    // A 16-byte record: an id that counts up, a few small fields, padding.
    const uint32_t id = static_cast<uint32_t>(out.size() / 16);
    // Low byte first: at offset 4128 the id is 258, stored as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(id >> (8 * i)));
    for (int i = 0; i < 8; ++i)
      out.push_back(static_cast<uint8_t>(r.Next() % 8));
    for (int i = 0; i < 4; ++i)
      out.push_back(0);
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> Noise(size_t size)
{
  std::vector<uint8_t> out(size);
  Random r;
  for (uint8_t& b : out)
    b = static_cast<uint8_t>(r.Next() >> 24);
  return out;
}

}  // namespace

const char* LzCorpusName(LzCorpusKind kind)
{
  switch (kind)
  {
  case LzCorpusKind::Words:
    return "words";
  case LzCorpusKind::Text:
    return "text";
  case LzCorpusKind::Tables:
    return "tables";
  case LzCorpusKind::Noise:
    return "noise";
  }
  return "?";
}

std::vector<uint8_t> LzCorpus(LzCorpusKind kind, size_t size)
{
  switch (kind)
  {
  case LzCorpusKind::Words:
    return Words(size);
  case LzCorpusKind::Text:
    return Text(size);
  case LzCorpusKind::Tables:
    return Tables(size);
  case LzCorpusKind::Noise:
    return Noise(size);
  }
  return {};
}
