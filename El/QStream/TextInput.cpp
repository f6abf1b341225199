/*
 * Detects a text's byte order from its first two or three bytes and yields UTF-8. UTF-16 input is
 * read to its end in chunks, combined into code units and encoded into a memory stream, whose
 * bytes then become the source of `converted`. A high surrogate at a chunk's end is carried into
 * the next chunk through pendingHigh.
 */
#include "TextInput.h"

#include "QOStream.h"

namespace
{
constexpr size_t ChunkBytes = 4096;
constexpr uint32_t Replacement = 0xFFFD;

void PutUtf8(QOStream& out, uint32_t cp)
{
  if (cp < 0x80)
  {
    out.put(char(cp));
  }
  else if (cp < 0x800)
  {
    out.put(char(0xC0 | (cp >> 6)));
    out.put(char(0x80 | (cp & 0x3F)));
  }
  else if (cp < 0x10000)
  {
    out.put(char(0xE0 | (cp >> 12)));
    out.put(char(0x80 | ((cp >> 6) & 0x3F)));
    out.put(char(0x80 | (cp & 0x3F)));
  }
  else
  {
    out.put(char(0xF0 | (cp >> 18)));
    out.put(char(0x80 | ((cp >> 12) & 0x3F)));
    out.put(char(0x80 | ((cp >> 6) & 0x3F)));
    out.put(char(0x80 | (cp & 0x3F)));
  }
}

bool IsHigh(uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLow(uint16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The rest of `in` as UTF-16 in the given byte order, converted chunk by chunk.
QIStream& ConvertUtf16(QIStream& in, QIStreamDataSource& converted, bool bigEndian)
{
  QOStrStream text;
  unsigned char chunk[ChunkBytes];
  uint16_t units[ChunkBytes / 2];
  uint16_t pendingHigh = 0;
  for (;;)
  {
    size_t n = in.read(chunk, sizeof chunk);
    size_t count = n / 2;
    for (size_t i = 0; i < count; ++i)
    {
      unsigned lo = chunk[2 * i], hi = chunk[2 * i + 1];
      units[i] = uint16_t(bigEndian ? (lo << 8) | hi : (hi << 8) | lo);
    }
    AppendUtf16AsUtf8(text, units, count, pendingHigh);
    // A short read is taken as the end of the input; since ChunkBytes is even, only this last
    // chunk can leave an odd byte.
    if (n < sizeof chunk)
    {
      if (pendingHigh) PutUtf8(text, Replacement);
      if (n % 2) PutUtf8(text, Replacement); // a lone trailing byte
      break;
    }
  }
  converted.open(new FileBufferMemory(text.GetBuffer(), text.pcount()));
  return converted;
}
} // namespace

void AppendUtf16AsUtf8(QOStream& out, const uint16_t* units, size_t count, uint16_t& pendingHigh)
{
  for (size_t i = 0; i < count; ++i)
  {
    uint16_t u = units[i];
    if (pendingHigh)
    {
      uint16_t high = pendingHigh;
      pendingHigh = 0;
      if (IsLow(u))
      {
        // D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
        PutUtf8(out, 0x10000 + ((uint32_t(high - 0xD800) << 10) | uint32_t(u - 0xDC00)));
        continue;
      }
      // The unit after an unpaired high surrogate is still handled below, as it may itself start a
      // pair.
      PutUtf8(out, Replacement);
    }
    if (IsHigh(u))
      pendingHigh = u;
    else if (IsLow(u))
      PutUtf8(out, Replacement);
    else
      PutUtf8(out, u);
  }
}

QIStream& OpenTextAsUtf8(QIStream& in, QIStreamDataSource& converted)
{
  int b0 = in.get();
  int b1 = b0 < 0 ? -1 : in.get();
  if (b0 == 0xFF && b1 == 0xFE) return ConvertUtf16(in, converted, false);
  if (b0 == 0xFE && b1 == 0xFF) return ConvertUtf16(in, converted, true);
  if (b0 == 0xEF && b1 == 0xBB && in.get() == 0xBF) return in;
  // Without a mark the bytes already read belong to the text.
  in.seekg(0);
  return in;
}
