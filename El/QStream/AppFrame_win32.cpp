#include "AppFrame.h"

#include <cstring>
#include <windows.h>

// The debugger output takes UTF-16: the line (at most 511 characters and a line feed) is
// converted from the ANSI code page into at most 512 UTF-16 characters. An ANSI character never
// becomes more than one UTF-16 unit, so the whole line always fits.
void AppFrameFunctions::WriteLine(const char* line)
{
  constexpr int MaxWide = AppFrameMaxText + 1;
  wchar_t wide[MaxWide + 1];
  int length = int(strnlen(line, MaxWide));
  int n = length ? MultiByteToWideChar(CP_ACP, 0, line, length, wide, MaxWide) : 0;
  wide[n > 0 ? n : 0] = 0;
  OutputDebugStringW(wide);
}
