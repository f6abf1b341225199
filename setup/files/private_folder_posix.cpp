/*
 * Draws random names and lets mkdir decide whether each is free, returning an empty path when no
 * attempt succeeds.
 */
#include "private_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace {

const int kAttempts = 16;

std::wstring RandomHex() {
  std::random_device device;  // the system's random source
  wchar_t text[17] = {};
  const unsigned long long value = (static_cast<unsigned long long>(device()) << 32) ^ device();
  std::swprintf(text, 17, L"%016llx", value);
  return text;
}

}  // namespace

std::filesystem::path CreatePrivateFolder(const std::filesystem::path& parent, const std::wstring& prefix) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const std::filesystem::path folder = parent / (prefix + RandomHex());
    if (mkdir(folder.c_str(), 0700) == 0) return folder;
    // Only a taken name merits another draw; other errors, such as a missing parent, do not depend
    // on the digits.
    if (errno != EEXIST) break;
  }
  return std::filesystem::path();
}
