// Template part of final_action.h.
#pragma once

#include "setup_strings.h"

template <class FileExists>
std::wstring ResolveLanguageTarget(const std::wstring& fullTarget, const std::wstring& suffix,
                                   FileExists&& fileExists) {
  // Without "%L" the path is returned untested, whether or not the file exists.
  if (fullTarget.find(L"%L") == std::wstring::npos) return fullTarget;
  std::wstring localized = fullTarget;
  ReplaceAll(localized, L"%L", suffix);
  if (fileExists(localized)) return localized;
  std::wstring plain = fullTarget;
  ReplaceAll(plain, L"%L", L"");
  if (fileExists(plain)) return plain;
  return localized;
}

template <class FileExists>
void SplitRunTarget(const std::wstring& target, size_t fixedLength, FileExists&& fileExists, std::wstring& program,
                    std::wstring& arguments) {
  // With "C:\My Games\run me.exe -x" and fixedLength 12 the cut starts at 15. If "C:\My Games\run
  // me.exe" exists it moves to 22, leaving "-x" as arguments.
  size_t cut = target.find(L' ', fixedLength);
  for (size_t blank = cut; blank != std::wstring::npos; blank = target.find(L' ', blank + 1)) {
    if (fileExists(target.substr(0, blank))) cut = blank;
  }
  // Tested last because the whole target is the longest candidate; it then has no arguments.
  if (fileExists(target)) cut = std::wstring::npos;
  program = target.substr(0, cut);
  arguments = cut == std::wstring::npos ? std::wstring() : target.substr(cut + 1);
}
