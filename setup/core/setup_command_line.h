// The installer's command line: nothing, "-debug" (any case) or the path of a data module.
#pragma once

#include <string>
#include <vector>

struct SetupCommandLine {
  bool debugMode = false;
  std::wstring dataModulePath;
};

// `arguments` excludes the program name. Exactly one argument counts; with two or more every
// argument is ignored.
SetupCommandLine ParseSetupCommandLine(const std::vector<std::wstring>& arguments);
