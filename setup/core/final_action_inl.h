// Template part of final_action.h.
#pragma once

#include "setup_strings.h"

template <class FileExists>
std::wstring ResolveLanguageTarget(const std::wstring& fullTarget, const std::wstring& suffix,
                                   FileExists&& fileExists) {
  if (fullTarget.find(L"%L") == std::wstring::npos) return fullTarget;
  std::wstring localized = fullTarget;
  ReplaceAll(localized, L"%L", suffix);
  if (fileExists(localized)) return localized;
  std::wstring plain = fullTarget;
  ReplaceAll(plain, L"%L", L"");
  if (fileExists(plain)) return plain;
  return localized;
}
