/*
 * Maps the thread's current GetLastError value, so call it before another API call replaces it.
 */
#include "LSError.h"

#include <windows.h>

LSError LSErrorFromLastSystemError()
{
  return LSErrorFromWindowsCode(GetLastError());
}
