// What the stand-ins share: reading their settings from the environment (the process's own
// block, so that a test's SetEnvironmentVariable reaches a library loaded into it) and
// appending one line per call to a record file.
#pragma once

#include <string>

// The variable's value; empty when it is not set.
std::string StandinSetting(const char* name);
// The variable read as a number (decimal, or 0x hexadecimal); `fallback` when unset.
long StandinNumber(const char* name, long fallback);
// Appends `line` and CR LF to the file named by the variable; nothing when it is unset.
void StandinRecord(const char* fileVariable, const std::string& line);
