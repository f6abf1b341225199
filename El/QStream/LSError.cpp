/*
 * Translates between three sets of error numbers: stream codes become fixed texts, and Windows
 * codes or errno values become the nearest stream code. Both system tables fold several causes
 * into one code, and a number they do not list becomes LSUnknownError. Nothing is stored here, so
 * a caller must save the system error itself before mapping it.
 */
#include "LSError.h"

#include "AppFrame.h"

#include <cerrno>

const char* GetErrorName(int code)
{
  switch (code)
  {
  case LSOK: return "No error";
  case LSFileNotFound: return "No such file";
  case LSBadFile: return "Bad file (CRC, ...)";
  case LSStructure: return "Bad file structure";
  case LSUnsupportedFormat: return "Unsupported format";
  case LSVersionTooNew: return "Version is too new";
  case LSVersionTooOld: return "Version is too old";
  case LSDiskFull: return "No such file"; // the historical text of the disk-full code
  case LSAccessDenied: return "Access denied";
  case LSDiskError: return "Disk error";
  case LSNoEntry: return "No entry";
  case LSUnknownError: return "Unknown error";
  // Also reached by 11, which the enum leaves out. LSUnknownError has its own case, so it gives
  // the same text without the log line.
  default: LogF("LSError"); return "Unknown error";
  }
}

const char* GetErrorName(LSError code)
{
  // The cast selects the int overload; without it this function would call itself.
  return GetErrorName(static_cast<int>(code));
}

LSError LSErrorFromWindowsCode(unsigned long code)
{
  // Windows system error codes (winerror.h).
  enum : unsigned long
  {
    WinFileNotFound = 2,
    WinAccessDenied = 5,
    WinWriteProtect = 19,
    WinCrc = 23,
    WinWriteFault = 29,
    WinReadFault = 30,
    WinSharingViolation = 32,
    WinLockViolation = 33,
    WinHandleDiskFull = 39,
    WinNetworkAccessDenied = 65,
    WinDiskFull = 112,
  };
  switch (code)
  {
  case WinFileNotFound: return LSFileNotFound;
  case WinAccessDenied:
  case WinWriteProtect:
  case WinSharingViolation:
  case WinLockViolation:
  case WinNetworkAccessDenied: return LSAccessDenied;
  case WinCrc:
  case WinWriteFault:
  case WinReadFault: return LSDiskError;
  case WinHandleDiskFull:
  case WinDiskFull: return LSDiskFull;
  default: return LSUnknownError;
  }
}

LSError LSErrorFromErrno(int err)
{
  switch (err)
  {
  case ENOENT: return LSFileNotFound;
  case EACCES:
  case EPERM:
  case EROFS:
  case EBUSY:
  // The POSIX file server sets EISDIR itself when a name turns out to be a directory, so that
  // shows up as access denied.
  case EISDIR:
#ifdef ETXTBSY
  case ETXTBSY:
#endif
#ifdef ENOLCK
  case ENOLCK:
#endif
    return LSAccessDenied;
  case EIO: return LSDiskError;
  // An exhausted quota, where the platform defines EDQUOT, counts as a full disk.
  case ENOSPC:
#ifdef EDQUOT
  case EDQUOT:
#endif
    return LSDiskFull;
  default: return LSUnknownError;
  }
}
