// The default file server on Windows files. A handle is the HANDLE; names are ANSI.
#include "FileServer.h"

#include <windows.h>

namespace
{
// GetLastError of the last failed operation of this thread, kept so that clean-up calls in
// between cannot overwrite it.
thread_local DWORD tLastError = 0;

HANDLE ToHandle(QFileHandle handle)
{
  return reinterpret_cast<HANDLE>(handle);
}

// Shared by the three open methods. INVALID_HANDLE_VALUE becomes -1, which IsValidHandle rejects.
// The stored error is cleared first, so a successful open leaves LastError at LSOK.
QFileHandle Open(const char* name, DWORD access, DWORD share, DWORD disposition)
{
  tLastError = 0;
  HANDLE h = CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
  {
    tLastError = GetLastError();
    return QFileHandle(-1);
  }
  return reinterpret_cast<QFileHandle>(h);
}

// ReadFile/WriteFile take 32-bit lengths: large transfers go in slices.
constexpr DWORD MaxSlice = 1u << 30;

// Splits the 64-bit position into the two 32-bit halves of an OVERLAPPED: 5 GiB, 0x140000000,
// gives Offset 0x40000000 and OffsetHigh 1.
OVERLAPPED At(QFileSize pos)
{
  OVERLAPPED ov = {};
  ov.Offset = DWORD(uint64_t(pos) & 0xFFFFFFFFu);
  ov.OffsetHigh = DWORD(uint64_t(pos) >> 32);
  return ov;
}
} // namespace

QFileHandle QIFileServerFunctions::OpenReadHandle(const char* name)
{
  return Open(name, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

QFileHandle QIFileServerFunctions::OpenWriteHandle(const char* name)
{
  return Open(name, GENERIC_WRITE, 0, CREATE_ALWAYS);
}

// Writes are positioned (QOFStream starts at the file size), so plain write access suffices.
QFileHandle QIFileServerFunctions::OpenAppendHandle(const char* name)
{
  // OPEN_ALWAYS keeps the contents of an existing file, where CREATE_ALWAYS would empty it.
  return Open(name, GENERIC_WRITE, 0, OPEN_ALWAYS);
}

bool QIFileServerFunctions::CloseHandle(const char*, QFileHandle handle)
{
  tLastError = 0;
  if (!IsValidHandle(handle)) return false;
  // The leading :: selects the Windows function; the plain name would find this method instead.
  if (::CloseHandle(ToHandle(handle))) return true;
  tLastError = GetLastError();
  return false;
}

int64_t QIFileServerFunctions::GetFileTime(QFileHandle handle)
{
  tLastError = 0;
  FILETIME written;
  if (!::GetFileTime(ToHandle(handle), nullptr, nullptr, &written))
  {
    tLastError = GetLastError();
    return 0;
  }
  // FILETIME counts 100 ns units since 1601-01-01.
  const uint64_t unixEpoch = 116444736000000000ull;
  uint64_t ticks = (uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  // Times before 1970 answer 0, because the unsigned subtraction would wrap. One second after the
  // epoch is 116444736010000000 ticks: the difference of 10000000, divided by 10000000, gives 1.
  return ticks < unixEpoch ? 0 : int64_t((ticks - unixEpoch) / 10000000ull);
}

QFileSize QIFileServerFunctions::GetFileSize(QFileHandle handle)
{
  tLastError = 0;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(ToHandle(handle), &size))
  {
    tLastError = GetLastError();
    return -1;
  }
  return QFileSize(size.QuadPart);
}

// Open does not ask for overlapped I/O, so each ReadFile finishes before it returns and the
// OVERLAPPED only supplies the position.
size_t QIFileServerFunctions::ReadAt(QFileHandle handle, QFileSize pos, void* dst, size_t len)
{
  tLastError = 0;
  char* out = static_cast<char*>(dst);
  size_t done = 0;
  while (done < len)
  {
    // A 1.5 GiB request asks for 1 GiB first and, if that arrives in full, for 512 MiB next.
    DWORD slice = DWORD(len - done < MaxSlice ? len - done : MaxSlice);
    OVERLAPPED ov = At(pos + QFileSize(done));
    DWORD got = 0;
    if (!ReadFile(ToHandle(handle), out + done, slice, &got, &ov))
    {
      DWORD err = GetLastError();
      // Reaching the end is not a failure: the stored error stays 0, so LastError answers LSOK
      // beside the short count.
      if (err != ERROR_HANDLE_EOF) tLastError = err;
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

size_t QIFileServerFunctions::WriteAt(QFileHandle handle, QFileSize pos, const void* src, size_t len)
{
  tLastError = 0;
  const char* in = static_cast<const char*>(src);
  size_t done = 0;
  while (done < len)
  {
    DWORD slice = DWORD(len - done < MaxSlice ? len - done : MaxSlice);
    OVERLAPPED ov = At(pos + QFileSize(done));
    DWORD put = 0;
    if (!WriteFile(ToHandle(handle), in + done, slice, &put, &ov))
    {
      tLastError = GetLastError();
      break;
    }
    // A call that succeeds without moving a byte ends the loop, which could otherwise spin
    // forever.
    if (put == 0) break;
    done += put;
  }
  return done;
}

LSError QIFileServerFunctions::LastError()
{
  return tLastError == 0 ? LSOK : LSErrorFromWindowsCode(tLastError);
}
