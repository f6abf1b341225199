/*
 * Converts through the system in two calls: the first has no buffer and only measures, the second
 * fills a string of exactly that size. The public functions differ only in direction and code
 * page, and a failed measurement gives an empty string.
 */
#include "text_encoding.h"

#include <windows.h>

namespace {

std::wstring MultiToWide(UINT codePage, const std::string& text) {
  // The system call treats a length of zero as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int count = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (count <= 0) return {};
  std::wstring wide(static_cast<size_t>(count), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), count);
  return wide;
}

std::string WideToMulti(UINT codePage, const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // Passing the explicit size keeps a terminator out of the count and carries embedded zeros
  // through.
  const int count = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (count <= 0) return {};
  std::string narrow(static_cast<size_t>(count), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), size, narrow.data(), count, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return MultiToWide(CP_UTF8, text); }
std::string WideToUtf8(const std::wstring& text) { return WideToMulti(CP_UTF8, text); }
std::string WideToAnsi(const std::wstring& text) { return WideToMulti(CP_ACP, text); }
