// LZ block decoder on any input. Input: expected size (2 bytes, little-endian, so up to 64 KiB
// of output) followed by the block. All four variants run; memory and stream inputs must agree.
#include "QIStream.h"
#include "QOStream.h"
#include "silent_log.h"
#include "ssCompress.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static SilentLog silent;
  if (size < 2) return 0;
  int32_t expected = int32_t(data[0] | (data[1] << 8));
  const uint8_t* block = data + 2;
  size_t blockSize = size - 2;

  // Exact-size outputs, so that any write past the end is caught.
  std::vector<unsigned char> window(ssCompress::WindowSize);
  std::vector<unsigned char> fromMemory(static_cast<size_t>(expected)), fromStream(static_cast<size_t>(expected));
  bool okMemory = ssCompress::Decode(window.data(), expected, block, blockSize, fromMemory.data());

  QIStrStream in(block, blockSize);
  bool okStream = ssCompress::Decode(window.data(), expected, in, fromStream.data());

  QIStrStream in2(block, blockSize);
  QOStrStream out;
  bool okStreamOut = ssCompress::Decode(window.data(), expected, in2, out);

  QIStrStream in3(block, blockSize);
  ssCompress::Skip(window.data(), expected, in3);

  if (okMemory != okStream || okMemory != okStreamOut) std::abort();
  if (okMemory && expected > 0)
  {
    if (std::memcmp(fromMemory.data(), fromStream.data(), size_t(expected)) != 0) std::abort();
    if (out.pcount() != size_t(expected) || std::memcmp(out.str(), fromMemory.data(), size_t(expected)) != 0)
      std::abort();
  }
  return 0;
}
