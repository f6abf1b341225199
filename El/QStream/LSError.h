// Error codes of the stream library and their fixed texts.
#pragma once

enum LSError
{
  LSOK = 0,
  LSFileNotFound = 1,
  LSBadFile = 2,
  LSStructure = 3,
  LSUnsupportedFormat = 4,
  LSVersionTooNew = 5,
  LSVersionTooOld = 6,
  LSDiskFull = 7,
  LSAccessDenied = 8,
  LSDiskError = 9,
  LSNoEntry = 10,
  LSUnknownError = 12,
};

// Fixed text of a code. Codes outside the table write the diagnostic line "LSError"
// and answer "Unknown error".
const char* GetErrorName(LSError code);
const char* GetErrorName(int code);

// Windows system error code (GetLastError) -> LSError. Pure table, usable on every platform.
LSError LSErrorFromWindowsCode(unsigned long code);

// errno value -> the nearest LSError, the POSIX counterpart of the table above.
LSError LSErrorFromErrno(int err);

// The calling thread's last system error (GetLastError on Windows, errno elsewhere), mapped.
LSError LSErrorFromLastSystemError();
