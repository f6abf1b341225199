// Linux side of the engine's platform calls (tests and benchmarks).
#include "engine_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <zlib.h>
#include <system_error>

#include "text_encoding.h"

namespace fs = std::filesystem;

std::string EngineUtf8(const std::wstring& text)
{
  std::string out;
  out.reserve(text.size());
  for (wchar_t wc : text)
  {
    // wchar_t has 32 bits here, so one element is a whole code point and no surrogate pairs need
    // joining.
    uint32_t c = static_cast<uint32_t>(wc);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      c = 0xFFFD;
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0x800)
    {
      // Two bytes carry 5 + 6 bits: U+00E9 becomes C3 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
      // Three bytes carry 4 + 6 + 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
      // Four bytes carry 3 + 6 + 6 + 6 bits: U+1F600 becomes F0 9F 98 80.
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// The code page of stored names: a kit's, or 0 for UTF-8.
unsigned g_nameCodePage = 0;

std::string IconvCodePage(unsigned codePage)
{
  // iconv knows the numbered pages by names such as "CP1252", but UTF-8 by its own name.
  return codePage == 65001 ? "UTF-8" : "CP" + std::to_string(codePage);
}

// `in` (`inSize` bytes) converted with iconv; what cannot be converted becomes `replacement`
// and the converter steps over `step` input bytes, as the system converters substitute a
// default character.
template <typename Out>
Out Iconv(const std::string& to, const std::string& from, const char* in, size_t inSize, size_t step,
          const Out& replacement)
{
  Out out;
  const iconv_t cd = iconv_open(to.c_str(), from.c_str());
  // A conversion iconv does not offer yields an empty result, not an error.
  if (cd == reinterpret_cast<iconv_t>(-1))
    return out;
  char* input = const_cast<char*>(in);
  size_t inLeft = inSize;
  while (inLeft > 0)
  {
    typename Out::value_type buffer[256];
    char* output = reinterpret_cast<char*>(buffer);
    size_t outLeft = sizeof(buffer);
    const size_t result = iconv(cd, &input, &inLeft, &output, &outLeft);
    // outLeft counts bytes, so the used part is divided by the element size: for wchar_t, 1024 -
    // 1016 = 8 bytes are 2 characters.
    out.append(buffer, (sizeof(buffer) - outLeft) / sizeof(buffer[0]));
    // E2BIG only means that the buffer is full; iconv has moved input and inLeft on, and the next
    // round continues from there. Other errors mean an invalid or cut-off sequence at input.
    if (result == static_cast<size_t>(-1) && errno != E2BIG)
    {
      out += replacement;
      // Stepping over the bad input is what lets the loop end. The minimum keeps inLeft, which is
      // unsigned, from wrapping when fewer than step bytes remain.
      const size_t skip = std::min(step, inLeft);
      input += skip;
      inLeft -= skip;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string EngineNarrowName(const std::wstring& name)
{
  if (g_nameCodePage == 0)
    return EngineUtf8(name);
  // Sizes are in bytes, and the step is one whole wchar_t, so each character the code page lacks
  // becomes a single "?" and the input stays aligned.
  return Iconv<std::string>(IconvCodePage(g_nameCodePage), "WCHAR_T", reinterpret_cast<const char*>(name.data()),
                            name.size() * sizeof(wchar_t), sizeof(wchar_t), "?");
}

std::wstring EngineWideName(const std::string& name)
{
  if (g_nameCodePage == 0)
    return Utf8ToWide(name);
  // The step is one byte, because the length of an invalid sequence is unknown; decoding tries
  // again at the next byte.
  return Iconv<std::wstring>("WCHAR_T", IconvCodePage(g_nameCodePage), name.data(), name.size(), 1, L"\uFFFD");
}

unsigned EngineNameCodePage() { return g_nameCodePage; }

bool EngineSetNameCodePage(unsigned codePage)
{
  if (codePage != 0)
  {
    // Opens a converter only to learn whether iconv knows the page, before g_nameCodePage is
    // touched. Page 0 needs no test, since it bypasses iconv.
    const iconv_t cd = iconv_open("WCHAR_T", IconvCodePage(codePage).c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
      return false;
    iconv_close(cd);
  }
  g_nameCodePage = codePage;
  return true;
}

std::string EngineNarrowPath(const std::wstring& path)
{
  std::string narrow = EngineUtf8(path);
  // Replacing byte by byte cannot damage a character: in UTF-8 the bytes of a multi-byte sequence
  // are all 0x80 or above, so 0x5C is only ever a backslash.
  for (char& c : narrow)
    if (c == '\\')
      c = '/';
  return narrow;
}

fs::path EnginePath(const std::wstring& path) { return fs::path(EngineNarrowPath(path)); }

bool EngineFileExists(const std::wstring& path)
{
  std::error_code ec;
  return fs::is_regular_file(EnginePath(path), ec);
}

bool EngineFolderExists(const std::wstring& path)
{
  std::error_code ec;
  return fs::is_directory(EnginePath(path), ec);
}

bool EngineMakeWritable(const std::wstring& path)
{
  const std::string narrow = EngineNarrowPath(path);
  struct stat st;
  if (stat(narrow.c_str(), &st) != 0)
    return false;
  // Adds the owner's write bit and keeps the other permissions: 0444 becomes 0644.
  if (chmod(narrow.c_str(), st.st_mode | S_IWUSR) != 0)
    return false;
  return true;
}

bool EngineIsReadOnly(const std::wstring& path)
{
  struct stat st;
  // A path that cannot be examined, such as a missing one, counts as not read-only.
  return stat(EngineNarrowPath(path).c_str(), &st) == 0 && !(st.st_mode & S_IWUSR);
}

bool EngineIsLink(const std::wstring& path)
{
  struct stat st;
  // lstat describes the link itself, where stat would describe its target.
  return lstat(EngineNarrowPath(path).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool EngineRenameFile(const std::wstring& from, const std::wstring& to)
{
  const std::string target = EngineNarrowPath(to);
  struct stat st;
  // With lstat even a link whose target is gone counts as existing, so it is not replaced either.
  if (lstat(target.c_str(), &st) == 0)
    return false;  // rename(2) would replace it
  return std::rename(EngineNarrowPath(from).c_str(), target.c_str()) == 0;
}

// The order matters: fflush hands the C library's buffer to the kernel, and only then can fsync
// write those bytes to the disk.
bool EngineSyncFile(std::FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

void EngineLeaveFolders() {}

bool EngineDriveRoots(std::vector<std::wstring>& roots)
{
  // There are no drive letters here, so the enumeration reports failure and FindDisc with
  // SystemDrives finds no disc.
  roots.clear();
  return false;
}

std::wstring EngineVolumeLabel(const std::wstring&) { return std::wstring(); }

std::wstring EngineTempPath()
{
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR is treated like a missing one, which also keeps base non-empty for the back()
  // call below.
  std::string base = tmp && *tmp ? tmp : "/tmp";
  if (base.back() != '/')
    base += '/';
  return std::wstring(base.begin(), base.end());
}

std::wstring EngineOwnModulePath()
{
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  const std::string s = ec ? std::string() : self.string();
  return std::wstring(s.begin(), s.end());
}

std::FILE* EngineOpenFile(const std::wstring& path, const char* mode)
{
  return std::fopen(EngineNarrowPath(path).c_str(), mode);
}

gzFile_s* EngineGzOpen(const std::wstring& path) { return gzopen(EngineNarrowPath(path).c_str(), "rb"); }
