// Conversions between the installer's wide texts and the 8-bit texts of the table, the
// preprocessor and the script. Invalid UTF-8 becomes U+FFFD, as the system converter does.
#pragma once

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// The 8-bit form that table keys are looked up in: the ANSI code page on Windows, UTF-8 elsewhere.
std::string WideToAnsi(const std::wstring& text);
