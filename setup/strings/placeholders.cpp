#include "setup_strings.h"

namespace {

bool IsNameChar(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'_';
}

}  // namespace

void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

bool ExpandPlaceholders(std::wstring& text, bool replaceProductName) {
  bool changed = false;
  int expansions = 0;
  // A marker in the last position is never treated. After a replacement the scan goes on at the
  // first inserted character, so placeholders inside inserted texts are expanded as well.
  size_t p = 0;
  while (p + 1 < text.size()) {
    if (text[p] == L'$') {
      if (++expansions > kMaxPlaceholderExpansions) break;
      size_t end = p + 1;
      while (end < text.size() && IsNameChar(text[end])) ++end;
      const std::wstring name = text.substr(p + 1, end - p - 1);
      text.replace(p, end - p, LocalizeSetupString(name));
      changed = true;
      continue;
    }
    if (text[p] == L'%' && text[p + 1] == L'0' && replaceProductName) {
      if (++expansions > kMaxPlaceholderExpansions) break;
      text.replace(p, 2, SetupProductName());
      changed = true;
      continue;
    }
    ++p;
  }
  return changed;
}
