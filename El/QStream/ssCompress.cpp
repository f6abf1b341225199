#include "ssCompress.h"

#include "AppFrame.h"
#include "QIStream.h"
#include "QOStream.h"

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
};

struct MemoryOutput
{
  unsigned char* pos;
  void Put(unsigned char c) { *pos++ = c; }
};

struct StreamOutput
{
  QOStream& out;
  void Put(unsigned char c) { out.put(char(c)); }
};

struct NoOutput
{
  void Put(unsigned char) {}
};

// The decoder; CheckOverflow guards outputs of fixed size against back-references longer than
// what is still expected.
template <bool CheckOverflow, class Input, class Output>
bool DecodeBlock(unsigned char* window, int32_t expectedSize, Input& in, Output& out)
{
  if (expectedSize < 1) return true;
  std::memset(window, ' ', ssCompress::WindowSize);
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
      window[w] = static_cast<unsigned char>(c);
      w = (w + 1) & WindowMask;
      sum += c;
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
      unsigned from = w - distance;
      for (int32_t k = 0; k < length; ++k)
      {
        unsigned char c = window[(from + unsigned(k)) & WindowMask];
        out.Put(c);
        window[w] = c;
        w = (w + 1) & WindowMask;
        sum += c;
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
  MemoryOutput out{dst};
  return DecodeBlock<true>(window, expectedSize, in, out);
}

bool ssCompress::Decode(unsigned char* window, int32_t expectedSize, QIStream& in, unsigned char* dst)
{
  StreamInput input{in};
  MemoryOutput out{dst};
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
