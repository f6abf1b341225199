// "8B FF 55" -> {0x8B, 0xFF, 0x55}, for tables of encoded instructions.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> HexBytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  std::istringstream in(hex);
  std::string token;
  while (in >> token) out.push_back(static_cast<std::uint8_t>(std::strtoul(token.c_str(), nullptr, 16)));
  return out;
}
