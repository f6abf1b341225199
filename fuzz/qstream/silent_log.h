// Keeps the decoder's diagnostics out of the fuzzer's output.
#pragma once

#include "AppFrame.h"

class SilentLog : public AppFrameFunctions
{
public:
  SilentLog() { CurrentAppFrameFunctions = this; }

protected:
  void WriteLine(const char*) override {}
};
