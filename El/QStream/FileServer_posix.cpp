// The default file server on POSIX files. A handle is the file descriptor.
#include "FileServer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// errno of the last failed operation of this thread, kept apart from errno so that clean-up
// calls in between cannot overwrite it.
thread_local int tLastErrno = 0;

QFileHandle Failed()
{
  tLastErrno = errno;
  return QFileHandle(-1);
}

// Directories are not files here (as on Windows). Descriptors 0 to 2 would collide with
// "invalid handle 0", so the file is moved above them.
QFileHandle Finish(int fd)
{
  if (fd < 0) return Failed();
  struct stat st;
  if (fstat(fd, &st) != 0)
  {
    int err = errno;
    close(fd);
    errno = err;
    return Failed();
  }
  if (S_ISDIR(st.st_mode))
  {
    close(fd);
    errno = EISDIR;
    return Failed();
  }
  if (fd < 3)
  {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    int err = errno;
    close(fd);
    if (moved < 0)
    {
      errno = err;
      return Failed();
    }
    fd = moved;
  }
  return QFileHandle(fd);
}

int OpenRetrying(const char* name, int flags, mode_t mode)
{
  tLastErrno = 0;
  int fd;
  do
    fd = ::open(name, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}
} // namespace

QFileHandle QIFileServerFunctions::OpenReadHandle(const char* name)
{
  return Finish(OpenRetrying(name, O_RDONLY, 0));
}

QFileHandle QIFileServerFunctions::OpenWriteHandle(const char* name)
{
  return Finish(OpenRetrying(name, O_WRONLY | O_CREAT | O_TRUNC, 0666));
}

// Writes are positioned (QOFStream starts at the file size), so no O_APPEND: pwrite would ignore
// the position under it.
QFileHandle QIFileServerFunctions::OpenAppendHandle(const char* name)
{
  return Finish(OpenRetrying(name, O_WRONLY | O_CREAT, 0666));
}

bool QIFileServerFunctions::CloseHandle(const char*, QFileHandle handle)
{
  tLastErrno = 0;
  if (!IsValidHandle(handle)) return false;
  if (::close(int(handle)) == 0) return true;
  tLastErrno = errno;
  return false;
}

int64_t QIFileServerFunctions::GetFileTime(QFileHandle handle)
{
  tLastErrno = 0;
  struct stat st;
  if (fstat(int(handle), &st) != 0)
  {
    tLastErrno = errno;
    return 0;
  }
  return int64_t(st.st_mtime);
}

QFileSize QIFileServerFunctions::GetFileSize(QFileHandle handle)
{
  tLastErrno = 0;
  struct stat st;
  if (fstat(int(handle), &st) != 0)
  {
    tLastErrno = errno;
    return -1;
  }
  return QFileSize(st.st_size);
}

size_t QIFileServerFunctions::ReadAt(QFileHandle handle, QFileSize pos, void* dst, size_t len)
{
  tLastErrno = 0;
  char* out = static_cast<char*>(dst);
  size_t done = 0;
  while (done < len)
  {
    ssize_t n = ::pread(int(handle), out + done, len - done, off_t(pos + QFileSize(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) tLastErrno = errno;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

size_t QIFileServerFunctions::WriteAt(QFileHandle handle, QFileSize pos, const void* src, size_t len)
{
  tLastErrno = 0;
  const char* in = static_cast<const char*>(src);
  size_t done = 0;
  while (done < len)
  {
    ssize_t n = ::pwrite(int(handle), in + done, len - done, off_t(pos + QFileSize(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) tLastErrno = errno;
    if (n <= 0) break;
    done += size_t(n);
  }
  return done;
}

LSError QIFileServerFunctions::LastError()
{
  return tLastErrno == 0 ? LSOK : LSErrorFromErrno(tLastErrno);
}
