// Byte-order detection and UTF-16 conversion on any input: the result must be readable to the
// end, and converted text must be well-formed UTF-8.
#include "QIStream.h"
#include "TextInput.h"

#include <cstdlib>
#include <vector>

namespace
{
bool WellFormedUtf8(const std::vector<unsigned char>& s)
{
  size_t i = 0;
  while (i < s.size())
  {
    unsigned c = s[i];
    size_t n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 99;
    if (n == 99 || i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  QIStrStream in(data, size);
  QIStreamDataSource converted;
  QIStream& text = OpenTextAsUtf8(in, converted);
  std::vector<unsigned char> got;
  for (int b; (b = text.get()) >= 0;) got.push_back(static_cast<unsigned char>(b));
  if (&text == &converted && !WellFormedUtf8(got)) std::abort();
  if (&text == &in && got.size() != size && got.size() != size - 3) std::abort();
  return 0;
}
