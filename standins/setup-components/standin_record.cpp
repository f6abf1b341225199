/*
 * Reads settings from environment variables and appends records to a file that one of them names,
 * with StandinSetting as the common way in.
 */
#include "standin_record.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

std::string StandinSetting(const char* name) {
  char value[4096];
  const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
  // A value of 4096 characters or more does not fit and counts as unset.
  if (length == 0 || length >= sizeof value) return std::string();
  return std::string(value, length);
}

long StandinNumber(const char* name, long fallback) {
  const std::string text = StandinSetting(name);
  if (text.empty()) return fallback;
  // Parsing as unsigned lets HRESULT values such as 0x80004005 through without being clamped to
  // LONG_MAX.
  return static_cast<long>(std::strtoul(text.c_str(), nullptr, 0));
}

void StandinRecord(const char* fileVariable, const std::string& line) {
  const std::string path = StandinSetting(fileVariable);
  if (path.empty()) return;
  if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
    std::fputs(line.c_str(), file);
    std::fputs("\r\n", file);
    std::fclose(file);
  }
}
