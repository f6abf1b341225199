// Windows side of the engine's platform calls.
#include "engine_platform.h"

#include <windows.h>
#include <zlib.h>

#include <io.h>

#include <string>

namespace fs = std::filesystem;

namespace {

// Converts in two calls: the first, without a buffer, returns the size needed, and the second
// fills a string of that size. The explicit text length means that no terminator is counted or
// written. Empty text returns early because the system call treats a length of 0 as an error, and
// a failed conversion also gives an empty string.
std::string WideToCodePage(const std::wstring& text, UINT codePage, DWORD flags = 0)
{
  if (text.empty())
    return std::string();
  const int size = WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0)
    return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, flags, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}

// The code page of stored names: the kit's, or the machine's ANSI code page.
UINT g_nameCodePage = CP_ACP;

}  // namespace

std::string EngineUtf8(const std::wstring& text) { return WideToCodePage(text, CP_UTF8); }
std::string EngineNarrowName(const std::wstring& name)
{
  // UTF-8 takes no best-fit flag (and has no character it lacks).
  return WideToCodePage(name, g_nameCodePage, g_nameCodePage == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS);
}

std::wstring EngineWideName(const std::string& name)
{
  if (name.empty())
    return std::wstring();
  // Measures first and converts second, like WideToCodePage, but with the names' code page. A
  // multi-byte page can give fewer characters than bytes, so the size cannot be taken from the
  // name.
  const int size = MultiByteToWideChar(g_nameCodePage, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  if (size <= 0)
    return std::wstring();
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(g_nameCodePage, 0, name.data(), static_cast<int>(name.size()), &out[0], size);
  return out;
}

unsigned EngineNameCodePage() { return g_nameCodePage == CP_ACP ? 0 : g_nameCodePage; }

bool EngineSetNameCodePage(unsigned codePage)
{
  // 0 skips the validity test because it selects the machine's own page. A refused page leaves
  // g_nameCodePage as it was.
  if (codePage != 0 && !IsValidCodePage(codePage))
    return false;
  g_nameCodePage = codePage == 0 ? CP_ACP : codePage;
  return true;
}

// Uses the machine's page and not g_nameCodePage: a kit's code page governs stored names, not the
// paths handed to 8-bit file functions.
std::string EngineNarrowPath(const std::wstring& path) { return WideToCodePage(path, CP_ACP); }
fs::path EnginePath(const std::wstring& path) { return fs::path(path); }

bool EngineFileExists(const std::wstring& path)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before a single bit is
  // tested; otherwise a missing path would pass as a folder, a link or read-only in the functions
  // below.
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool EngineFolderExists(const std::wstring& path)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool EngineMakeWritable(const std::wstring& path)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  // A file without the attribute is left untouched and counts as success.
  if (!(attributes & FILE_ATTRIBUTE_READONLY))
    return true;
  // Clears one bit and keeps the rest: 0x21 (read-only and archive) becomes 0x20.
  return SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) != FALSE;
}

bool EngineIsReadOnly(const std::wstring& path)
{
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

bool EngineIsLink(const std::wstring& path)
{
  // GetFileAttributesW reports on the link itself and does not follow it.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool EngineRenameFile(const std::wstring& from, const std::wstring& to)
{
  // No MOVEFILE_COPY_ALLOWED: a move to another volume fails instead of copying.
  return MoveFileExW(from.c_str(), to.c_str(), 0) != FALSE;
}

bool EngineSyncFile(std::FILE* file)
{
  // fflush empties the C library's buffer first; FlushFileBuffers then works on the system handle
  // beneath the FILE and would miss bytes still held above it.
  return std::fflush(file) == 0 && FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
}

void EngineLeaveFolders() { SetCurrentDirectoryW(L"C:\\"); }

bool EngineDriveRoots(std::vector<std::wstring>& roots)
{
  roots.clear();
  std::wstring buffer(1023, L'\0');
  DWORD length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), &buffer[0]);
  // When the buffer is too small, the call returns the size it needs instead of the length
  // written, so a result above the buffer size asks for a second try with more room.
  if (length > buffer.size())
  {
    buffer.assign(length + 1, L'\0');
    length = GetLogicalDriveStringsW(static_cast<DWORD>(buffer.size()), &buffer[0]);
  }
  // 0 means that the call failed; a result still above the buffer size means that the list did not
  // fit the second time either, so the buffer holds nothing usable.
  if (length == 0 || length > buffer.size())
    return false;
  for (size_t at = 0; at < length && buffer[at];)
  {
    const std::wstring root(&buffer[at]);
    roots.push_back(root);
    at += root.size() + 1;
  }
  return true;
}

std::wstring EngineVolumeLabel(const std::wstring& root)
{
  wchar_t label[256] = {};
  // Only the label is wanted, so the other results are passed as null. A drive without a readable
  // medium fails here and gives an empty label.
  if (!GetVolumeInformationW(root.c_str(), label, 255, nullptr, nullptr, nullptr, nullptr, 0))
    return std::wstring();
  return label;
}

std::wstring EngineTempPath()
{
  wchar_t buffer[MAX_PATH + 2] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  // A result above the buffer size is the size needed and not a length, so using it below would
  // read past the buffer.
  if (length == 0 || length > MAX_PATH + 1)
    return std::wstring();
  // GetTempPathW ends the path with a backslash itself, so none is added.
  return std::wstring(buffer, length);
}

std::wstring EngineOwnModulePath()
{
  wchar_t buffer[1024] = {};
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 1024);
  // A path that does not fit is cut and reported as 1024, the full buffer size; it gives an empty
  // string instead of a truncated path.
  return std::wstring(buffer, length < 1024 ? length : 0);
}

std::FILE* EngineOpenFile(const std::wstring& path, const char* mode)
{
  const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
  return _wfopen(path.c_str(), wideMode.c_str());
}

// gzopen_w takes the wide path, so names outside the ANSI code page can be opened too.
gzFile_s* EngineGzOpen(const std::wstring& path) { return gzopen_w(path.c_str(), "rb"); }
