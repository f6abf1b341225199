/*
 * Compares and hashes strings with A to Z folded to lower case; other bytes must match exactly.
 */
#include "CaseInsensitive.h"

bool EqualsIgnoreCase(const std::string& a, const std::string& b)
{
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

size_t CaseInsensitiveHash::operator()(const std::string& s) const
{
  // FNV-1a over the lower-cased bytes.
  size_t h = size_t(14695981039346656037ull);
  for (char c : s)
  {
    // Folding here gives keys that compare equal the same hash, which unordered_map requires.
    h ^= static_cast<unsigned char>(AsciiLower(c));
    h *= size_t(1099511628211ull);
  }
  return h;
}
