// Names from a kit (bank entries, install destinations, end-of-run lists, link names) that become
// paths below a folder. A name may only address something below that folder.
#pragma once

#include <string>

namespace confined_name_detail {

template <class Char>
bool IsSeparator(Char c) {
  return c == Char('\\') || c == Char('/');
}

// Windows drops trailing dots and blanks from a path component, so "..", ".. " and "..." all
// climb out of the folder.
template <class Char>
bool ClimbsOut(const Char* begin, const Char* end) {
  size_t dots = 0;
  for (const Char* c = begin; c != end; ++c) {
    if (*c == Char('.'))
      ++dots;
    else if (*c != Char(' '))
      return false;
  }
  return dots >= 2;
}

}  // namespace confined_name_detail

// True when `name` names something below a folder: not empty, no absolute path, no drive or
// stream colon, no ".." component (including Windows' trailing-dot forms such as "... "), and not
// ending in a separator.
template <class Char>
bool IsConfinedName(const std::basic_string<Char>& name) {
  using confined_name_detail::IsSeparator;
  if (name.empty() || IsSeparator(name.front()) || IsSeparator(name.back())) return false;
  if (name.find(Char(':')) != std::basic_string<Char>::npos) return false;
  const Char* begin = name.data();
  const Char* const end = begin + name.size();
  while (true) {
    const Char* stop = begin;
    while (stop != end && !IsSeparator(*stop)) ++stop;
    if (confined_name_detail::ClimbsOut(begin, stop)) return false;
    if (stop == end) return true;
    begin = stop + 1;
  }
}

// For a name the installer appends to a folder path after a separator (install destinations,
// end-of-run names, link names): leading separators only repeat the folder's own and stay
// inside it; what follows them must be a confined name.
template <class Char>
bool StaysBelowFolder(const std::basic_string<Char>& appended) {
  size_t start = 0;
  while (start < appended.size() && confined_name_detail::IsSeparator(appended[start])) ++start;
  return IsConfinedName(appended.substr(start));
}
