/*
 * Maps the thread's current errno, so call it before another call changes errno.
 */
#include "LSError.h"

#include <cerrno>

LSError LSErrorFromLastSystemError()
{
  return LSErrorFromErrno(errno);
}
