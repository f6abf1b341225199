#pragma once
// Keeps the library's diagnostic lines off the fuzzer's output.
#include "AppFrame.h"

class QuietDiagnostics : public AppFrameFunctions
{
protected:
  void WriteLine(const char*) override {}
};

inline void SilenceDiagnostics()
{
  static QuietDiagnostics quiet;
  CurrentAppFrameFunctions = &quiet;
}
