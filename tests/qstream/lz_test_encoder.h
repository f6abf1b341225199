// A small greedy encoder of the LZ block format, for round-trip tests and benchmark input.
// One candidate per 3-byte hash, matches of 3..18 bytes up to 4095 bytes back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The output is a run of groups, each a flag byte followed by up to eight items, then the sum of
// all input bytes as four little-endian bytes. Flags fill from bit 0 up: a set bit is one literal
// byte, a clear bit a two-byte match.
inline std::vector<uint8_t> LzTestEncode(const uint8_t* data, size_t size)
{
  constexpr size_t MaxDistance = 4095, MinLength = 3, MaxLength = 18;
  std::vector<uint8_t> out;
  out.reserve(size + size / 8 + 16);
  std::vector<int64_t> head(1 << 16, -1);
  // Reads three bytes, so callers first check that p + 3 does not pass the end.
  auto hashAt = [&](size_t p) { return ((data[p] << 8) ^ (data[p + 1] << 4) ^ data[p + 2] * 2654435761u) & 0xFFFF; };
  size_t flagAt = 0;
  int bit = 8;
  auto item = [&](bool literal) {
    if (bit == 8)
    {
      flagAt = out.size();
      out.push_back(0);
      bit = 0;
    }
    if (literal) out[flagAt] |= uint8_t(1u << bit);
    ++bit;
  };
  uint32_t sum = 0;
  size_t pos = 0;
  while (pos < size)
  {
    size_t bestLength = 0, distance = 0;
    if (pos + MinLength <= size)
    {
      unsigned h = hashAt(pos);
      int64_t candidate = head[h];
      head[h] = int64_t(pos);
      if (candidate >= 0 && pos - size_t(candidate) <= MaxDistance)
      {
        size_t limit = size - pos < MaxLength ? size - pos : MaxLength;
        // The match may run past pos into bytes it produces itself: "aaaa" becomes one literal and
        // a match of length 3 at distance 1.
        size_t n = 0;
        while (n < limit && data[size_t(candidate) + n] == data[pos + n]) ++n;
        if (n >= MinLength)
        {
          bestLength = n;
          distance = pos - size_t(candidate);
        }
      }
    }
    if (bestLength)
    {
      item(false);
      out.push_back(uint8_t(distance & 0xFF));
      // Distance 300 (0x12C) with length 5 gives the bytes 0x2C and 0x12.
      out.push_back(uint8_t(((distance >> 8) << 4) | (bestLength - MinLength)));
      for (size_t k = 1; k < bestLength && pos + k + MinLength <= size; ++k) head[hashAt(pos + k)] = int64_t(pos + k);
      pos += bestLength;
    }
    else
    {
      item(true);
      out.push_back(data[pos]);
      ++pos;
    }
  }
  for (size_t i = 0; i < size; ++i) sum += data[i];
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(sum >> (8 * i)));
  return out;
}
