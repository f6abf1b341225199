#pragma once
// The engine benchmarks' test data.
#include <cstddef>
#include <cstdint>
#include <vector>

// Half text, half loosely structured binary: neither trivially compressible nor noise.
inline std::vector<uint8_t> MixedData(size_t size)
{
  std::vector<uint8_t> out;
  out.reserve(size);
  uint32_t x = 12345;
  const char* words[] = {"texture ", "model ", "level ", "sound ", "script ", "the ", "of ", "data\\"};
  while (out.size() < size)
  {
    for (int i = 0; i < 64 && out.size() < size; ++i)
    {
      x = x * 1103515245u + 12345u;
      for (const char* w = words[(x >> 16) & 7]; *w && out.size() < size; ++w)
        out.push_back(static_cast<uint8_t>(*w));
    }
    for (int i = 0; i < 256 && out.size() < size; ++i)
    {
      x = x * 1103515245u + 12345u;
      out.push_back(static_cast<uint8_t>((x >> 24) & 0x3F));
    }
  }
  return out;
}
