/*
 * Loads a text list of file names with hexadecimal checksums and matches its names against others.
 * The first readable candidate file is cut into lines, each line is split into a name and a
 * number, and the results replace the setup's list. Name matching is separate and needs no loaded
 * list.
 */
#include "checksum_list.h"

#include "engine_files.h"

#include <cstring>
#include <memory>

namespace {

bool IsCSpace(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexDigitValue(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

char LowerAscii(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips a final ".gz" in any case.
std::string WithoutGzSuffix(const std::string& name)
{
  const size_t n = name.size();
  if (n >= 3 && name[n - 3] == '.' && LowerAscii(name[n - 2]) == 'g' && LowerAscii(name[n - 1]) == 'z')
    return name.substr(0, n - 3);
  return name;
}

// Handles one line as the reader's 1024-byte buffer holds it (a C string).
void ParseChecksumLine(std::string line, std::vector<CCrcFile>& list)
{
  if (!line.empty() && line.back() == '\n')
    line.pop_back();
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  // The first space ends the name: "a.dll 1F" gives "a.dll" and 0x1F. A line without a space adds
  // nothing.
  const size_t blank = line.find(' ');
  if (blank == std::string::npos)
    return;
  CCrcFile item;
  item.name = line.substr(0, blank);
  item.crc = ParseChecksumHex(line.c_str() + blank + 1);
  list.push_back(std::move(item));
}

}  // namespace

// Reads the number as C's strtoul does in base 16 with a 32-bit long: it stops at the first
// character that is no hex digit, and text without digits gives 0.
uint32_t ParseChecksumHex(const char* text)
{
  const char* p = text;
  while (IsCSpace(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
  {
    negative = *p == '-';
    ++p;
  }
  // The prefix counts only when a hex digit follows; "0xg" is read as the digit 0, ending at the
  // x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigitValue(p[2]) >= 0)
    p += 2;
  uint64_t value = 0;
  bool overflow = false;
  for (int d; (d = HexDigitValue(*p)) >= 0; ++p)
  {
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > 0xFFFFFFFFu)
    {
      overflow = true;
      // Clamping keeps the next multiplication within 64 bits however many digits follow;
      // "123456789" overflows at its ninth digit.
      value = 0xFFFFFFFFu;
    }
  }
  if (overflow)
    return 0xFFFFFFFFu;
  const uint32_t v = static_cast<uint32_t>(value);
  // A minus sign wraps modulo 2^32, so "-1" gives 0xFFFFFFFF.
  return negative ? static_cast<uint32_t>(0u - v) : v;
}

std::vector<CCrcFile> ParseChecksumList(const char* text, size_t size)
{
  std::vector<CCrcFile> list;
  size_t pos = 0;
  while (pos < size)
  {
    // One buffer's worth: up to the line feed or kChecksumLineBuffer - 1 bytes.
    size_t end = pos;
    // The rest of a longer line becomes the next chunk and is parsed as a line of its own.
    while (end < size && end - pos < kChecksumLineBuffer - 1)
    {
      if (text[end++] == '\n')
        break;
    }
    std::string chunk(text + pos, end - pos);
    // The buffer is used as a C string: an embedded zero byte ends it.
    chunk.resize(std::strlen(chunk.c_str()));
    ParseChecksumLine(std::move(chunk), list);
    pos = end;
  }
  return list;
}

// When no candidate can be read, the existing list and the loaded flag stay as they were. An empty
// but readable file still counts as loaded.
bool LoadChecksumList(CSetupObject& setup, const std::vector<std::filesystem::path>& candidates)
{
  for (const std::filesystem::path& path : candidates)
  {
    std::string text;
    if (!ReadWholeFile(path, text))
      continue;
    setup.checksumList.clear();
    for (CCrcFile& line : ParseChecksumList(text.data(), text.size()))
      setup.checksumList.push_back(std::make_unique<CCrcFile>(std::move(line)));
    setup.checksumListLoaded = true;
    return true;
  }
  return false;
}

// The suffix is dropped on both sides, so "App.DLL.gz" matches "app.dll". Only ASCII letters
// ignore case; other bytes must be equal.
bool ChecksumNamesMatch(const std::string& listName, const std::string& itemName)
{
  const std::string a = WithoutGzSuffix(listName);
  const std::string b = WithoutGzSuffix(itemName);
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    if (LowerAscii(a[i]) != LowerAscii(b[i]))
      return false;
  }
  return true;
}
