// The texts of the system integration: the script's file-type, task and firewall lines, the
// open command and icon texts of file types, link names, the GUID's registry form, the run-after
// command line and the data macros of registry commands. Portable, so that the rules are tested
// natively as well as under Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Cuts `text` at its first `count - 1` colons into `count` fields; the last field keeps the rest
// (colons included). A missing separator leaves the fields after it empty.
std::vector<std::wstring> SplitFields(const std::wstring& text, size_t count);

// "filetype": extension key, type name, program below the install folder, icon index.
struct FileTypeLine {
  std::wstring extension;
  std::wstring typeName;
  std::wstring program;
  std::wstring iconIndex;
};
FileTypeLine ParseFileTypeLine(const std::wstring& text);

// "filetypeex": as "filetype", then the application name and its version.
struct ExtendedFileTypeLine {
  std::wstring extension;
  std::wstring typeName;
  std::wstring program;
  std::wstring iconIndex;
  std::wstring application;
  int32_t version = 0;
};
ExtendedFileTypeLine ParseExtendedFileTypeLine(const std::wstring& text);

// A decimal integer as the C library reads it (leading blanks and sign, digits up to the first
// other character; nothing readable is 0), kept within 32 bits.
int32_t ParseDecimal(const std::wstring& text);

// The shell's open command of a program: "target" "%1".
std::wstring OpenCommandFor(const std::wstring& target);
// The icon text of a program: target,index.
std::wstring IconTextFor(const std::wstring& target, const std::wstring& iconIndex);

// A Game Explorer task: name ':' path [':' arguments]. False for a text without ':'.
struct GameTask {
  std::wstring name;
  std::wstring path;
  std::wstring arguments;
};
bool ParseGameTask(const std::wstring& text, GameTask& task);

// A firewall line: name ':' program below the install folder. False for a text without ':'.
bool ParseFirewallEntry(const std::wstring& text, std::wstring& name, std::wstring& program);

// The 16 bytes of a GUID in its field layout.
struct InstanceGuid {
  uint32_t data1 = 0;
  uint16_t data2 = 0;
  uint16_t data3 = 0;
  uint8_t data4[8] = {};
};
// Registry form: braces, upper-case hexadecimal digits padded with zeros, 8-4-4-4-12.
std::wstring FormatGuidRegistryForm(const InstanceGuid& guid);
// Reads the registry form back (either case of hexadecimal digits); false when malformed.
bool ParseGuidRegistryForm(const std::wstring& text, InstanceGuid& guid);

// The link file name of a caption: every ':' turned into a blank, then ".lnk".
std::wstring LinkFileName(const std::wstring& caption);
// The working folder of a link: the target up to its last '\' or '/'; a target without
// separator is used whole.
std::wstring WorkingFolderOf(const std::wstring& target);

// The install folder as "%(INSTALL_PATH)" stands for it: without its trailing backslash.
std::wstring InstallPathMacroValue(const std::wstring& installFolder);

// The registry lookup behind "%(REG:root:key:value)": receives the text after "REG:".
using RegistryTextLookup = std::function<std::wstring(const std::wstring& rest)>;

// Expands the data macros of a registry command: "%%" is '%'; "%(INSTALL_PATH)" (any case) the
// install folder without trailing backslash; "%(REG:...)" (any case) the lookup of the rest; any
// other "%(NAME)" nothing; "%(" without a closing ')' drops the rest of the text; a '%' before
// anything else is dropped.
std::wstring ExpandDataMacrosWith(const std::wstring& data, const std::wstring& installFolder,
                                  const RegistryTextLookup& lookup);

// Splits the text after "REG:" into root name, key and value name (the value name may be empty).
void SplitRegistryLookup(const std::wstring& rest, std::wstring& root, std::wstring& key,
                         std::wstring& valueName);
