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
  Converter(const std::string& to, const std::string& from) : m_cd(iconv_open(to.c_str(), from.c_str())) {}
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

// `text` from one encoding to another; false on a character the target lacks or bytes that are
// not valid in the source.
bool Convert(const std::string& text, const std::string& to, const std::string& from, std::string& converted)
{
  Converter converter(to, from);
  if (!converter.Ok())
    return false;
  std::string input = text;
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

}  // namespace

bool IsKnownCodePage(unsigned codePage)
{
  return Converter(IconvName(codePage), "UTF-8").Ok();
}

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& converted)
{
  return Convert(utf8, IconvName(codePage), "UTF-8", converted);
}

bool CodePageToUtf8(const std::string& text, unsigned codePage, std::string& utf8)
{
  return Convert(text, "UTF-8", IconvName(codePage), utf8);
}
