// ASCII case-insensitive comparison and hashing for keys and table names.
#pragma once

#include <cstddef>
#include <string>

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsIgnoreCase(const std::string& a, const std::string& b);

struct CaseInsensitiveHash
{
  size_t operator()(const std::string& s) const;
};

struct CaseInsensitiveEqual
{
  bool operator()(const std::string& a, const std::string& b) const { return EqualsIgnoreCase(a, b); }
};
