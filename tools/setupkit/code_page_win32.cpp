// Code-page conversion through the system's converters.
#include "code_page.h"

#include <windows.h>

namespace {

// `text` in `codePage` as UTF-16; false when its bytes are not valid there.
bool ToWide(const std::string& text, UINT codePage, std::wstring& wide)
{
  // The explicit length means no terminator is converted or counted, so the count is exactly the
  // size of the result.
  const int size = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  // The call returns 0 for invalid bytes and also for a zero length, so callers must deal with
  // empty text first.
  if (count <= 0)
    return false;
  wide.assign(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], count);
  return true;
}

}  // namespace

bool IsKnownCodePage(unsigned codePage)
{
  return IsValidCodePage(codePage) != FALSE;
}

bool Utf8ToCodePage(const std::string& utf8, unsigned codePage, std::string& converted)
{
  if (!IsKnownCodePage(codePage))
    return false;
  // Empty text is valid in every known code page, but ToWide would report it as a failure.
  if (utf8.empty())
  {
    converted.clear();
    return true;
  }
  std::wstring wide;
  if (!ToWide(utf8, CP_UTF8, wide))
    return false;
  // The text has already been proved valid by ToWide, so it is copied. WideCharToMultiByte does
  // not accept a used-default pointer for UTF-8, so the call below would fail.
  if (codePage == CP_UTF8)
  {
    converted = utf8;
    return true;
  }
  const int wideCount = static_cast<int>(wide.size());
  // No best fit, and the default character reported: a character the code page lacks refuses.
  BOOL usedDefault = FALSE;
  // This first call only measures, and a double-byte code page can need more bytes than there are
  // wide characters. It already refuses if a default character would be used.
  const int count = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wideCount, nullptr, 0,
                                        nullptr, &usedDefault);
  if (count <= 0 || usedDefault)
    return false;
  std::string narrow(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, wide.data(), wideCount, &narrow[0], count, nullptr,
                      &usedDefault);
  if (usedDefault)
    return false;
  // Reached only after every check, so a refused conversion leaves the caller's string as it was.
  converted = std::move(narrow);
  return true;
}

bool CodePageToUtf8(const std::string& text, unsigned codePage, std::string& utf8)
{
  if (!IsKnownCodePage(codePage))
    return false;
  if (text.empty())
  {
    utf8.clear();
    return true;
  }
  std::wstring wide;
  // Strict decoding here is what makes StoredNameForDisplay fall back to the stored bytes when
  // they do not fit the code page.
  if (!ToWide(text, codePage, wide))
    return false;
  const int wideCount = static_cast<int>(wide.size());
  // UTF-8 can hold any character ToWide produces, so no default character needs watching, and the
  // API requires that pointer to be null here.
  const int count = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, nullptr, 0, nullptr, nullptr);
  if (count <= 0)
    return false;
  std::string result(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideCount, &result[0], count, nullptr, nullptr);
  utf8 = std::move(result);
  return true;
}
