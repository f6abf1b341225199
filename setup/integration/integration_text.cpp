/*
 * Turns script lines, GUIDs and registry data into the values the integration steps work with, and
 * builds the texts they write. It works on strings alone and touches neither registry nor files; a
 * registry value needed in a macro comes through the lookup the caller passes in. Lines with a
 * fixed number of fields go through SplitFields, which fills missing fields with empty text, so
 * callers must check the fields they cannot do without.
 */
#include "integration_text.h"

#include <climits>
#include <cwchar>
#include <cwctype>

#include "folder_macros.h"
#include "script_text.h"

namespace {

constexpr wchar_t kInstallPathMacro[] = L"INSTALL_PATH";
constexpr wchar_t kRegistryMacroPrefix[] = L"REG:";
constexpr size_t kRegistryMacroPrefixLength = 4;
constexpr wchar_t kLinkExtension[] = L".lnk";

bool StartsWithNoCase(const std::wstring& text, const std::wstring& head) {
  return text.size() >= head.size() && EqualsNoCase(text.substr(0, head.size()), head);
}

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at `at`; false when any is not one.
bool ReadHex(const std::wstring& text, size_t at, size_t digits, uint64_t& value) {
  // The caller must make sure that the digits lie within the text, as no bounds are checked here.
  // After a failure the value holds the digits read so far.
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    const int d = HexDigit(text[at + i]);
    if (d < 0) return false;
    value = (value << 4) | static_cast<uint64_t>(d);
  }
  return true;
}

}  // namespace

// Returns exactly `count` fields, so callers can index them without a check. The last one takes
// the rest, colons included: "a:b:c:d" in three gives "a", "b" and "c:d", while "a" in three gives
// "a" and two empty fields.
std::vector<std::wstring> SplitFields(const std::wstring& text, size_t count) {
  std::vector<std::wstring> fields(count);
  if (count == 0) return fields;
  size_t from = 0;
  for (size_t i = 0; i + 1 < count; ++i) {
    const size_t cut = text.find(L':', from);
    if (cut == std::wstring::npos) {
      fields[i] = text.substr(from);
      return fields;
    }
    fields[i] = text.substr(from, cut - from);
    from = cut + 1;
  }
  fields[count - 1] = text.substr(from);
  return fields;
}

FileTypeLine ParseFileTypeLine(const std::wstring& text) {
  const std::vector<std::wstring> f = SplitFields(text, 4);
  return FileTypeLine{f[0], f[1], f[2], f[3]};
}

ExtendedFileTypeLine ParseExtendedFileTypeLine(const std::wstring& text) {
  const std::vector<std::wstring> f = SplitFields(text, 6);
  ExtendedFileTypeLine line;
  line.extension = f[0];
  line.typeName = f[1];
  line.program = f[2];
  line.iconIndex = f[3];
  line.application = f[4];
  // A line without a version has an empty field here and gets version 0.
  line.version = ParseDecimal(f[5]);
  return line;
}

// Skips leading spaces, takes one sign and stops at the first character that is no digit: "
// -12abc" gives -12, and a text without digits gives 0.
int32_t ParseDecimal(const std::wstring& text) {
  size_t at = 0;
  while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
  int64_t value = 0;
  for (; at < text.size() && text[at] >= L'0' && text[at] <= L'9'; ++at) {
    value = value * 10 + (text[at] - L'0');
    // Held at 2147483648, one above INT_MAX, so the next multiplication by ten cannot overflow 64
    // bits however long the number is. The extra one lets the lines below tell when to return a
    // limit.
    if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;  // saturate
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int32_t>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int32_t>(value);
}

// The quotes keep a path with spaces in one piece; the shell puts the opened file in place of %1.
std::wstring OpenCommandFor(const std::wstring& target) { return L"\"" + target + L"\" \"%1\""; }

// The shell's form for an icon within a file, such as "C:\Game\play.exe,0".
std::wstring IconTextFor(const std::wstring& target, const std::wstring& iconIndex) {
  return target + L"," + iconIndex;
}

// Cuts at the first two colons only: "Play:bin\game.exe:-w:1" gives the name "Play", the path
// "bin\game.exe" and the arguments "-w:1". The arguments may be missing, the path's colon may not.
bool ParseGameTask(const std::wstring& text, GameTask& task) {
  const size_t nameEnd = text.find(L':');
  if (nameEnd == std::wstring::npos) return false;
  task.name = text.substr(0, nameEnd);
  const size_t pathEnd = text.find(L':', nameEnd + 1);
  if (pathEnd == std::wstring::npos) {
    task.path = text.substr(nameEnd + 1);
    task.arguments.clear();
  } else {
    task.path = text.substr(nameEnd + 1, pathEnd - nameEnd - 1);
    task.arguments = text.substr(pathEnd + 1);
  }
  return true;
}

// Cuts at the first colon, so the name cannot contain one. Without a colon both outputs stay as
// they were.
bool ParseFirewallEntry(const std::wstring& text, std::wstring& name, std::wstring& program) {
  const size_t cut = text.find(L':');
  if (cut == std::wstring::npos) return false;
  name = text.substr(0, cut);
  program = text.substr(cut + 1);
  return true;
}

std::wstring FormatGuidRegistryForm(const InstanceGuid& g) {
  // The text has 38 characters, which leaves room for the terminator.
  wchar_t text[40];
  std::swprintf(text, sizeof text / sizeof text[0], L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(g.data1), static_cast<unsigned>(g.data2), static_cast<unsigned>(g.data3),
                g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return text;
}

bool ParseGuidRegistryForm(const std::wstring& text, InstanceGuid& guid) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  if (text.size() != 38 || text[0] != L'{' || text[37] != L'}' || text[9] != L'-' || text[14] != L'-' ||
      text[19] != L'-' || text[24] != L'-')
    return false;
  uint64_t v = 0;
  // Filled first and copied out at the end, so a malformed text leaves the caller's GUID
  // unchanged.
  InstanceGuid g;
  if (!ReadHex(text, 1, 8, v)) return false;
  g.data1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 10, 4, v)) return false;
  g.data2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, v)) return false;
  g.data3 = static_cast<uint16_t>(v);
  // Where each byte's two digits start; the jump from 22 to 25 steps over the dash at 24. The
  // length check above keeps these positions within the text.
  const size_t bytePositions[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (size_t i = 0; i < 8; ++i) {
    if (!ReadHex(text, bytePositions[i], 2, v)) return false;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  guid = g;
  return true;
}

// Windows file names cannot contain a colon, so "Game: Demo" becomes "Game  Demo.lnk", with two
// spaces.
std::wstring LinkFileName(const std::wstring& caption) {
  std::wstring name = caption;
  for (wchar_t& c : name) {
    if (c == L':') c = L' ';
  }
  return name + kLinkExtension;
}

// "C:\Game\play.exe" gives "C:\Game"; a target without a separator comes back whole.
std::wstring WorkingFolderOf(const std::wstring& target) {
  const size_t cut = target.find_last_of(L"\\/");
  return cut == std::wstring::npos ? target : target.substr(0, cut);
}

std::wstring InstallPathMacroValue(const std::wstring& installFolder) {
  // The folder always carries its trailing backslash here, so dropping the last character never
  // cuts a folder name ("C:\" becomes "C:").
  std::wstring folder = WithTrailingBackslash(installFolder);
  if (!folder.empty()) folder.pop_back();
  return folder;
}

// One pass from left to right, and inserted text is not scanned again, so a '%' in a registry
// value stays as it is. With C:\Game as the folder, "%(INSTALL_PATH)\a%%b" becomes "C:\Game\a%b".
// A macro with an unknown name expands to nothing.
std::wstring ExpandDataMacrosWith(const std::wstring& data, const std::wstring& installFolder,
                                  const RegistryTextLookup& lookup) {
  std::wstring out;
  out.reserve(data.size());
  for (size_t at = 0; at < data.size(); ++at) {
    const wchar_t c = data[at];
    if (c != L'%') {
      out += c;
      continue;
    }
    if (at + 1 >= data.size()) break;  // a final '%' is dropped
    const wchar_t next = data[at + 1];
    if (next == L'%') {
      out += L'%';
      ++at;
    } else if (next == L'(') {
      const size_t close = data.find(L')', at + 2);
      if (close == std::wstring::npos) break;  // everything from "%(" on is dropped
      const std::wstring name = data.substr(at + 2, close - at - 2);
      if (EqualsNoCase(name, kInstallPathMacro)) {
        out += InstallPathMacroValue(installFolder);
      } else if (StartsWithNoCase(name, kRegistryMacroPrefix)) {
        // The lookup gets what follows "REG:"; without a lookup the macro expands to nothing.
        if (lookup) out += lookup(name.substr(kRegistryMacroPrefixLength));
      }
      // The loop's own step then moves past the closing bracket.
      at = close;
    }
    // Any other character after '%': the '%' alone is dropped and the scan goes on there.
  }
  return out;
}

// "HKLM:Software\Game:Path" gives the root, the key and the value name. Further colons stay in the
// value name; a key cannot contain one.
void SplitRegistryLookup(const std::wstring& rest, std::wstring& root, std::wstring& key, std::wstring& valueName) {
  const std::vector<std::wstring> f = SplitFields(rest, 3);
  root = f[0];
  key = f[1];
  valueName = f[2];
}
