// QIGzStream on arbitrary bytes, read in uneven chunks.
#include <cstddef>
#include <cstdint>

#include "gz_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QIStrStream source(data, size);
  QIGzStream gz(source);
  char buffer[5000];
  size_t chunk = 1;
  size_t total = 0;
  for (size_t got; (got = gz.read(buffer, chunk)) > 0;)
  {
    total += got;
    chunk = chunk * 3 % sizeof buffer + 1;
    // Deflate expands at most about 1032:1; stop runaway inputs early.
    if (total > (size_t(64) << 20))
      break;
  }
  return 0;
}
