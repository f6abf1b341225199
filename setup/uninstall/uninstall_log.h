// Reading an install log back: the file the installer writes for each log group (UTF-8
// without byte-order mark, lines ended by CR LF): first the group's uninstall key name, then
// one undo entry "<letter>:<text>" per line in the order they were recorded.
#pragma once

#include <string>
#include <vector>

struct UninstallLog {
  std::wstring uninstallKeyName;     // the first line
  std::vector<std::wstring> entries; // every further non-empty line, in file order
};

// Longest log the uninstaller reads (a real one holds some thousand lines).
constexpr size_t kMaxUninstallLogBytes = 64u * 1024u * 1024u;

// Splits the file's bytes into the key name and the entries. Lines may end in CR LF or LF
// alone; a leading UTF-8 byte-order mark is skipped; empty lines are dropped; bytes that are not
// UTF-8 become U+FFFD (so that such a line cannot match a real path). False for an empty file.
bool ParseUninstallLog(const std::string& bytes, UninstallLog& log);

// UTF-8 to a wide string (UTF-16 on Windows, UTF-32 elsewhere); malformed sequences, overlong
// forms and surrogate code points become U+FFFD.
std::wstring DecodeUtf8(const std::string& bytes);
