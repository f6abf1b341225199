#include "AppFrame.h"

#include <windows.h>

// The debugger output takes UTF-16: the line (at most 511 characters and a line feed) is
// converted from the ANSI code page into at most 512 UTF-16 characters.
void AppFrameFunctions::WriteLine(const char* line)
{
  wchar_t wide[AppFrameMaxText + 2];
  int n = MultiByteToWideChar(CP_ACP, 0, line, -1, wide, AppFrameMaxText + 1);
  if (n <= 0)
  {
    // Too long once converted: keep what fits.
    n = MultiByteToWideChar(CP_ACP, 0, line, int(strlen(line)), wide, AppFrameMaxText + 1);
    if (n < 0) n = 0;
    if (n > AppFrameMaxText + 1) n = AppFrameMaxText + 1;
    wide[n] = 0;
  }
  wide[AppFrameMaxText + 1] = 0;
  OutputDebugStringW(wide);
}
