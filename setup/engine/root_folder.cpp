#include "root_folder.h"

#include <cwctype>
#include <vector>

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::wstring(prefix).size(), prefix) == 0;
}

// How many named parts remain once "." and ".." have been applied.
size_t DepthBelow(const std::wstring& rest) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t cut = rest.find(L'\\', start);
    if (cut == std::wstring::npos) cut = rest.size();
    const std::wstring part = rest.substr(start, cut - start);
    start = cut + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  return parts.size();
}

}  // namespace

bool IsDriveOrShareRoot(const std::wstring& folder) {
  std::wstring path(folder);
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  // Device prefixes name the same places.
  if (StartsWith(path, L"\\\\?\\UNC\\") || StartsWith(path, L"\\\\.\\UNC\\"))
    path = L"\\\\" + path.substr(8);
  else if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\"))
    path = path.substr(4);
  if (path.size() >= 2 && std::iswalpha(static_cast<wint_t>(path[0])) && path[1] == L':')
    return DepthBelow(path.substr(2)) == 0;
  if (StartsWith(path, L"\\\\")) {
    // The server and the share name the root; a share's folders begin after them.
    return DepthBelow(path.substr(2)) <= 2;
  }
  return false;
}
