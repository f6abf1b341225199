// The kit builder's LZ encoder against the installer's decoder: every input must come back
// byte for byte, through the memory and the stream decoder, from a block no longer than
// the worst case (9 bits per byte and the 4-byte sum) and read to its last byte.
// Input: one byte of encoder settings (low 7 bits: chain length, 0 = default; top bit:
// no lazy matching), then the data, of which the first three windows (12 KiB) are encoded.
// The encoder keeps nothing older than one window, so three windows hold every distance,
// references across the window's wrap twice, and runs of data that does not compress long
// enough for the encoder to search ever more sparsely; a longer input only repeats those at
// a higher cost per run (the unit tests round-trip large inputs).
#include "QIStream.h"
#include "lz_encoder.h"
#include "silent_log.h"
#include "ssCompress.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SilentLog silent;
  if (size < 1)
    return 0;
  LzEncoderOptions options;
  options.maxChainLength = data[0] & 0x7F;
  options.lazyMatching = (data[0] & 0x80) == 0;
  const uint8_t* plain = data + 1;
  const size_t plainSize = std::min<size_t>(size - 1, 3 * kLzWindowSize);

  const std::vector<uint8_t> packed = LzEncode(plain, plainSize, options);
  if (plainSize == 0)
  {
    if (!packed.empty())
      std::abort();
    return 0;
  }
  if (packed.size() > plainSize + (plainSize + 7) / 8 + 4)
    std::abort();

  std::vector<unsigned char> window(ssCompress::WindowSize);
  std::vector<unsigned char> fromMemory(plainSize), fromStream(plainSize);
  const int32_t expected = static_cast<int32_t>(plainSize);
  if (!ssCompress::Decode(window.data(), expected, packed.data(), packed.size(), fromMemory.data()) ||
      std::memcmp(fromMemory.data(), plain, plainSize) != 0)
    std::abort();
  QIStrStream in(packed.data(), packed.size());
  if (!ssCompress::Decode(window.data(), expected, in, fromStream.data()) ||
      std::memcmp(fromStream.data(), plain, plainSize) != 0 || in.rest() != 0)
    std::abort();
  return 0;
}
