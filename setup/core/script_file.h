// Reads a whole file into memory, its size taken from the file system first.
#pragma once

#include <string>

// False when the file does not exist or cannot be opened or read completely.
bool ReadScriptFile(const std::wstring& path, std::string& bytes);
