#include "AppFrame.h"

#include <cstdio>

// No debugger output channel here: diagnostics go to stderr.
void AppFrameFunctions::WriteLine(const char* line)
{
  std::fputs(line, stderr);
}
