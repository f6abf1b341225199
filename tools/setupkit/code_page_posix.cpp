// Code-page conversion through iconv (glibc's converters know the Windows code pages as "CPnnnn").
#include "code_page.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace {

std::string IconvName(unsigned codePage)
{
  return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// One conversion descriptor, closed on every path out.
class Converter
{
public:
  explicit Converter(unsigned codePage) : m_cd(iconv_open(IconvName(codePage).c_str(), "UTF-8")) {}
  ~Converter()
  {
    if (Ok())
      iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return m_cd; }

private:
  iconv_t m_cd;
};

}  // namespace

bool IsKnownCodePage(unsigned codePage)
{
  return Converter(codePage).Ok();
}

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& converted)
{
  Converter converter(codePage);
  if (!converter.Ok())
    return false;
  std::string input = utf8;
  // At most four bytes per character in any code page, and a character takes at least one byte.
  std::vector<char> output(input.size() * 4 + 8);
  char* in = &input[0];
  size_t inLeft = input.size();
  char* out = output.data();
  size_t outLeft = output.size();
  // Without "//TRANSLIT" a character the code page lacks stops the conversion (EILSEQ), as
  // does a byte sequence that is not UTF-8.
  if (iconv(converter.Get(), inLeft ? &in : nullptr, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) ||
      iconv(converter.Get(), nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
    return false;
  converted.assign(output.data(), output.size() - outLeft);
  return true;
}
