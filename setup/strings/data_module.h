// The data module: the module whose RT_RCDATA resources carry the installer's data ("setup.dat",
// "SETUP.CSV", banks). It is the file named on the command line, or the installer itself when no
// path was given. The module is opened once, on first use, and kept for the whole run.
#pragma once

#include <string>

// Sets the data-module path (empty: the installer's own executable). Call before the first lookup.
void SetDataModulePath(const std::wstring& path);
const std::wstring& DataModulePath();

// Copies the bytes of the RT_RCDATA resource named `entryName` (upper-cased) out of the data
// module. False when the module cannot be opened or has no such resource (always false off Windows).
bool ReadDataResource(const std::wstring& entryName, std::string& bytes);
