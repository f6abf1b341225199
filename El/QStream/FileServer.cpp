// The platform-independent part of the default file server and the file helpers.
#include "FileServer.h"

#include "QIStream.h"
#include "QOStream.h"

#include <cctype>
#include <cstdio>

bool QIFileServerFunctions::OnBeforeOpenWrite(const char*)
{
  return true;
}

// The handler runs before this call returns, so a caller must be ready for completion inside its
// own request.
bool QIFileServerFunctions::RequestRange(IFileRequestCompletion* done, QFileHandle, QFileSize, QFileSize)
{
  // Reads are synchronous: the range is as good as loaded.
  if (done) done->OnRequestCompleted();
  return true;
}

QIStreamPage QIFileServerFunctions::ReadPage(QFileHandle handle, QFileSize pos, size_t len)
{
  Ref<QIStreamBufferPage> block = new QIStreamBufferPage(len);
  QIStreamPage page;
  page.start = pos;
  // The size is what was actually read, so a short read gives a shorter page.
  page.size = ReadAt(handle, pos, block->Data(), len);
  page.buffer = block;
  return page;
}

void QIFileServerFunctions::Reserved() {}

std::string QIFileServerFunctions::DescribeHandle(QFileHandle handle)
{
  char text[40];
  std::snprintf(text, sizeof text, "Handle %llx", static_cast<unsigned long long>(static_cast<uintptr_t>(handle)));
  return text;
}

bool QIFileServerFunctions::IsValidHandle(QFileHandle handle) const
{
  // A server must not use 0 or -1 as the handle of an open file, because callers take both as a
  // failed open.
  return handle != 0 && handle != QFileHandle(-1);
}

namespace
{
bool SameNameIgnoringCase(const char* a, const char* b)
{
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // Equal only when both names ended together; ab and abc differ here.
  return *a == *b;
}
} // namespace

bool QIFileServerFunctions::FileCopy(const char* from, const char* to)
{
  // Copying a file onto itself succeeds without opening it, which keeps the output from
  // overwriting its own source.
  if (SameNameIgnoringCase(from, to)) return true;
  QIFStream in(from);
  if (in.fail()) return false;
  QOFStream out(to);
  if (out.fail()) return false;
  in.copy(out);
  // Closing comes before the check so that errors in writing the last buffered bytes are still
  // seen.
  out.close();
  // The position test catches a copy that stopped before the end of the source.
  return !out.fail() && in.GetError() == LSOK && in.tellg() == in.GetSize();
}

namespace
{
// Constant-initialised, so the pointer is good even in other files' static constructors.
QIFileServerFunctions gDefaultFileServer;
} // namespace

QIFileServerFunctions* DefaultFileServerFunctions()
{
  return &gDefaultFileServer;
}

QIFileServerFunctions* GFileServerFunctions = &gDefaultFileServer;

// A missing file and an empty one both answer 0; FileExists tells them apart.
QFileSize QIFileFunctions::GetFileSize(const char* name)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(name);
  if (!server->IsValidHandle(handle)) return 0;
  QFileSize size = server->GetFileSize(handle);
  server->CloseHandle(name, handle);
  return size < 0 ? 0 : size;
}

// Tests by opening for reading, so a file that is present but cannot be opened counts as missing.
bool QIFileFunctions::FileExists(const char* name)
{
  QIFileServerFunctions* server = GFileServerFunctions;
  QFileHandle handle = server->OpenReadHandle(name);
  if (!server->IsValidHandle(handle)) return false;
  server->CloseHandle(name, handle);
  return true;
}
