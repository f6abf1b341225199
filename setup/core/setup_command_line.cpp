#include "setup_command_line.h"

#include <cwctype>

namespace {

bool EqualsNoCase(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return i == a.size() && b[i] == 0;
}

}  // namespace

SetupCommandLine ParseSetupCommandLine(const std::vector<std::wstring>& arguments) {
  SetupCommandLine line;
  if (arguments.size() != 1) return line;
  if (EqualsNoCase(arguments[0], L"-debug")) {
    line.debugMode = true;
  } else {
    line.dataModulePath = arguments[0];
  }
  return line;
}
