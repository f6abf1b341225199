// Shared helpers of the integration tests under Windows: unique names (one wine prefix serves
// every suite), scratch folders, the stand-ins' folder, a configuration with log groups, and
// registry probes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "setup_object.h"

// A name unique to this process and call ("Integ1234_7").
std::wstring UniqueName(const std::wstring& prefix);
// A fresh empty folder below the temp path (no trailing backslash).
std::wstring MakeScratchFolder(const std::wstring& prefix);
// Deletes a folder with everything below it.
void RemoveTree(const std::wstring& folder);
// Folder of the stand-ins built with the tests (out/<target>/standins), no trailing backslash.
std::wstring StandinFolder();
bool CopyInto(const std::wstring& file, const std::wstring& folder, const std::wstring& name = std::wstring());

bool FileExists(const std::wstring& path);
bool FolderExists(const std::wstring& path);
// Lines of a record file (CR LF split); empty when it does not exist.
std::vector<std::string> ReadLines(const std::wstring& path);
std::string Narrow(const std::wstring& text);

bool KeyExists(HKEY root, const std::wstring& path);
// A string value; "<missing>" when the key or value is not there.
std::wstring StringValue(HKEY root, const std::wstring& path, const std::wstring& name);
// A DWORD value; -1 when missing.
long DwordValue(HKEY root, const std::wstring& path, const std::wstring& name);
void SetStringValue(HKEY root, const std::wstring& path, const std::wstring& name, const std::wstring& value);
// Deletes a key and everything below it.
void DeleteTree(HKEY root, const std::wstring& path);

// A configuration with one log group ("Uninstall.log") that is also the product log group.
void AddLogGroup(CSetupObject& setup, const std::wstring& name, const std::wstring& uninstallKey,
                 const StringList& groupList, bool product);
const CSetupLogFileItem* FindGroup(const CSetupObject& setup, const std::wstring& name);

// Sets (or with null clears) a variable of this process's environment.
void SetVariable(const char* name, const std::string* value);
