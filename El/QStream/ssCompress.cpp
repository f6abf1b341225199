#include "ssCompress.h"

#include "AppFrame.h"
#include "QIStream.h"
#include "QOStream.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr unsigned WindowMask = ssCompress::WindowSize - 1;
// After a flag byte is loaded, bit 8 and up mark how many of its bits are still unused.
constexpr unsigned FlagsLoaded = 0xFF00;
constexpr unsigned FlagsLeft = 0x100;
constexpr unsigned MinMatch = 3;

// Input from a byte range: a read past the end fails.
struct MemoryInput
{
  const unsigned char* pos;
  const unsigned char* end;
  bool Get(unsigned& c)
  {
    if (pos >= end) return false;
    c = *pos++;
    return true;
  }
  const unsigned char* Buffered(size_t& available) const
  {
    available = size_t(end - pos);
    return pos;
  }
  void Consume(size_t n) { pos += n; }
};

// Input from a stream: each read is judged by the stream's fail and end-of-file state.
struct StreamInput
{
  QIStream& in;
  bool Get(unsigned& c)
  {
    int v = in.get();
    if (v < 0 || in.fail()) return false;
    c = unsigned(v);
    return true;
  }
  const unsigned char* Buffered(size_t& available) const
  {
    if (in.fail())
    {
      available = 0;
      return nullptr;
    }
    return in.buffered(available);
  }
  void Consume(size_t n) { in.consume(n); }
};

// Output into a buffer of the expected size. Back-references copy from the buffer itself
// (no window), and the sum is taken over the buffer at the end.
struct MemoryOutput
{
  static constexpr bool Direct = true;
  unsigned char* begin;
  unsigned char* pos;
  unsigned char* end;
  void Put(unsigned char c) { *pos++ = c; }

  // Appends the `length` bytes of a back-reference of `distance` (0..4095; 0 reaches the byte
  // the window is about to overwrite, a whole window back); the caller has checked that they fit.
  void CopyBack(unsigned distance, unsigned length)
  {
    const unsigned back = ((distance - 1) & WindowMask) + 1;
    const size_t produced = size_t(pos - begin);
    if (back <= produced)
    {
      const unsigned char* from = pos - back;
      if (back >= 8 && end - pos >= 24)
      {
        // Eight bytes at a time, always three words (each is read after the words it
        // overlaps were written, so runs repeat as they must); at most 18 of the 24 are kept.
        std::memcpy(pos, from, 8);
        std::memcpy(pos + 8, from + 8, 8);
        std::memcpy(pos + 16, from + 16, 8);
      }
      else
      {
        for (unsigned k = 0; k < length; ++k) pos[k] = from[k];
      }
    }
    else
    {
      // Reaches before the first byte: the window's initial spaces, then the output.
      for (unsigned k = 0; k < length; ++k)
      {
        const size_t at = produced + k;
        pos[k] = at < back ? ' ' : begin[at - back];
      }
    }
    pos += length;
  }
};

struct StreamOutput
{
  static constexpr bool Direct = false;
  QOStream& out;
  void Put(unsigned char c) { out.put(char(c)); }
};

struct NoOutput
{
  static constexpr bool Direct = false;
  void Put(unsigned char) {}
};

// Longest group of items: a flag byte and eight back-references.
constexpr size_t LongestGroup = 1 + 8 * 2;
// Most bytes a group can produce (and CopyBack's slack).
constexpr int32_t MostGroupOutput = 8 * 18 + 24;

// Decodes whole groups of a flag byte and its eight items straight from the input's loaded
// bytes while a whole group is there and cannot end the block: no per-byte checks. The caller
// goes on item by item from the next flag byte.
template <class Input>
void DecodeWholeGroups(Input& in, MemoryOutput& out, int32_t& remaining)
{
  size_t available;
  const unsigned char* const start = in.Buffered(available);
  const unsigned char* p = start;
  const unsigned char* const stop = available >= LongestGroup ? start + available - LongestGroup + 1 : start;
  while (p < stop && remaining >= MostGroupOutput)
  {
    unsigned flags = *p++;
    for (int i = 0; i < 8; ++i, flags >>= 1)
    {
      if (flags & 1)
      {
        *out.pos++ = *p++;
        remaining -= 1;
      }
      else
      {
        const unsigned distance = p[0] | ((p[1] >> 4) << 8);
        const unsigned length = (p[1] & 15) + MinMatch;
        p += 2;
        out.CopyBack(distance, length);
        remaining -= int32_t(length);
      }
    }
  }
  in.Consume(size_t(p - start));
}

// The decoder; CheckOverflow guards outputs of fixed size against back-references longer than
// what is still expected.
template <bool CheckOverflow, class Input, class Output>
bool DecodeBlock(unsigned char* window, int32_t expectedSize, Input& in, Output& out)
{
  static_assert(CheckOverflow || !Output::Direct, "a buffer output must be guarded against overflow");
  if (expectedSize < 1) return true;
  if (!Output::Direct) std::memset(window, ' ', ssCompress::WindowSize);
  unsigned w = ssCompress::WindowStart;
  uint32_t sum = 0;
  unsigned flags = 0;
  int32_t remaining = expectedSize;
  for (;;)
  {
    // Next item kind: one bit of the current flag byte, a new flag byte when all eight are used.
    flags >>= 1;
    if (!(flags & FlagsLeft))
    {
      if constexpr (Output::Direct) DecodeWholeGroups(in, out, remaining);
      unsigned f;
      if (!in.Get(f))
      {
        LOG_HERE("LZW: stream read failed");
        return false;
      }
      flags = f | FlagsLoaded;
    }
    if (flags & 1)
    {
      // Literal: one byte.
      unsigned c;
      if (!in.Get(c))
      {
        LOG_HERE("LZW: stream read failed");
        return false;
      }
      out.Put(static_cast<unsigned char>(c));
      if (!Output::Direct)
      {
        window[w] = static_cast<unsigned char>(c);
        w = (w + 1) & WindowMask;
        sum += c;
      }
      remaining -= 1;
    }
    else
    {
      // Back-reference: distance back from the current window position, and a length.
      unsigned b0, b1;
      if (!in.Get(b0) || !in.Get(b1))
      {
        LOG_HERE("LZW: stream read failed");
        return false;
      }
      unsigned distance = b0 | ((b1 >> 4) << 8);
      int32_t length = int32_t((b1 & 15) + MinMatch);
      if (CheckOverflow && length > remaining)
      {
        LOG_HERE("LZW overflow");
        return false;
      }
      if constexpr (Output::Direct)
      {
        out.CopyBack(distance, unsigned(length));
      }
      else
      {
        unsigned from = w - distance;
        for (int32_t k = 0; k < length; ++k)
        {
          unsigned char c = window[(from + unsigned(k)) & WindowMask];
          out.Put(c);
          window[w] = c;
          w = (w + 1) & WindowMask;
          sum += c;
        }
      }
      remaining -= length;
    }
    if (remaining < 1)
    {
      // The block ends with the byte sum, little-endian.
      unsigned b[4];
      if (!in.Get(b[0]) || !in.Get(b[1]) || !in.Get(b[2]) || !in.Get(b[3]))
      {
        LOG_HERE("LZW: end of stream");
        return false;
      }
      uint32_t stored = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
      if constexpr (Output::Direct) sum = ssCompress::ByteSum(out.begin, size_t(out.pos - out.begin));
      if (stored == sum) return true;
      LOG_HERE("Checksum");
      return false;
    }
  }
}
} // namespace

bool ssCompress::Decode(unsigned char* window, int32_t expectedSize, const unsigned char* src, size_t srcSize,
                        unsigned char* dst)
{
  MemoryInput in{src, src + srcSize};
  MemoryOutput out{dst, dst, dst + (expectedSize > 0 ? expectedSize : 0)};
  return DecodeBlock<true>(window, expectedSize, in, out);
}

bool ssCompress::Decode(unsigned char* window, int32_t expectedSize, QIStream& in, unsigned char* dst)
{
  StreamInput input{in};
  MemoryOutput out{dst, dst, dst + (expectedSize > 0 ? expectedSize : 0)};
  return DecodeBlock<true>(window, expectedSize, input, out);
}

bool ssCompress::Decode(unsigned char* window, int32_t expectedSize, QIStream& in, QOStream& out)
{
  StreamInput input{in};
  StreamOutput output{out};
  return DecodeBlock<true>(window, expectedSize, input, output);
}

bool ssCompress::Skip(unsigned char* window, int32_t expectedSize, QIStream& in)
{
  StreamInput input{in};
  NoOutput out;
  return DecodeBlock<false>(window, expectedSize, input, out);
}

uint32_t ssCompress::ByteSum(const unsigned char* data, size_t size)
{
  // Eight bytes at a time: two bytes per 16-bit lane per round, so 128 rounds (at most 510
  // each) never overflow a lane.
  uint64_t sum = 0;
  size_t i = 0;
  while (size - i >= 8)
  {
    uint64_t lanes = 0;
    for (const size_t end = i + 8 * std::min<size_t>((size - i) / 8, 128); i < end; i += 8)
    {
      uint64_t v;
      std::memcpy(&v, data + i, 8);
      lanes += (v & 0x00FF00FF00FF00FFull) + ((v >> 8) & 0x00FF00FF00FF00FFull);
    }
    for (int lane = 0; lane < 4; ++lane)
      sum += (lanes >> (16 * lane)) & 0xFFFF;
  }
  for (; i < size; ++i)
    sum += data[i];
  return static_cast<uint32_t>(sum);
}
