// The installer's registry data (install step 40): uninstall entries, the product key, the file
// types and the script's registry commands, each recorded as an undo entry; the data macros of
// registry commands; the undo of registry keys.
#pragma once

#include <optional>
#include <string>

#include "setup_object.h"

// One "registry" line of the script: root, key, value name, kind (always a string) and data.
using RegistryCommand = CRegistryEntry;

// Key below HKEY_LOCAL_MACHINE that holds the uninstall entries.
constexpr wchar_t kUninstallKeyBase[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
constexpr wchar_t kUninstallStringValue[] = L"UninstallString";
constexpr wchar_t kDisplayNameValue[] = L"DisplayName";
constexpr wchar_t kProductMainValue[] = L"MAIN";

// value name ':' "string" ':' hklm|hkcu|hkcr ':' key ':' data (the data may hold colons);
// nothing for a text that does not parse.
std::optional<RegistryCommand> ParseRegistryCommand(const std::wstring& text);

#ifdef _WIN32
// Step 40 in one pass: uninstall entries, product key "MAIN", simple then extended file types,
// registry commands. Failures leave the item out and go on.
void WriteRegistryData(CSetupObject& setup);

// The data macros with the real registry behind "%(REG:...)".
std::wstring ExpandDataMacros(const std::wstring& data, const std::wstring& installFolder);

// A string value: root name "hklm", "hkcu" or "hkcr" (any case); empty text when the root is
// unknown or the key or value is missing.
std::wstring ReadRegistryText(const std::wstring& rootName, const std::wstring& key, const std::wstring& valueName);

// Undo of "K:" (HKEY_LOCAL_MACHINE) and "C:" (HKEY_CLASSES_ROOT) entries: the key goes when it
// has no sub-keys.
void UndoMachineKey(const std::wstring& keyPath);
void UndoClassesKey(const std::wstring& keyPath);
#endif
