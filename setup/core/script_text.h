// The text layer of the setup script: bytes to lines, lines to tokens, and the two token helpers
// every command uses. Portable.
#pragma once

#include <string>
#include <vector>

#include "setup_items.h"

constexpr wchar_t kScriptTokenSeparator = L':';

// Skips a byte-order mark and cuts the rest at CR LF. A lone CR or LF stays part of its line;
// empty lines are dropped; the last line needs no CR LF. Lines keep their length (no limit).
std::vector<std::string> SplitScriptLines(const std::string& bytes);

// Cuts a line at every ':'; n colons give n + 1 tokens, adjacent colons an empty token.
StringList SplitScriptTokens(const std::wstring& line);

// Token i of a line, or the empty text when the line has fewer tokens.
std::wstring TokenAt(const StringList& tokens, size_t i);

// Tokens i, i + 1, ... joined again with ':' (empty when there is no token i): arguments that may
// hold colons, such as paths with a drive letter.
std::wstring RestFrom(const StringList& tokens, size_t i);

// ASCII-only case helpers: the script's letters and keywords are ASCII.
wchar_t AsciiUpper(wchar_t c);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail);
