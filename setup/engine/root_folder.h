// Whether a folder is the root of a drive or of a network share. Such a folder is never an
// install folder: the uninstaller's scope is the install folder and everything below it, so a
// root would hand it the whole drive or share.
#pragma once

#include <string>

// True for "C:", "C:\", "\\server", "\\server\share\" and the same with '/' separators, device
// prefixes ("\\?\C:\", "\\?\UNC\server\share") or parts that lead back up to the root
// ("C:\Games\.."). False for anything deeper and for the empty text.
bool IsDriveOrShareRoot(const std::wstring& folder);

// The installer's text for a root chosen as install folder (wizard and script), and the English
// one for string tables that lack the key.
constexpr wchar_t kRootFolderKey[] = L"SETUP_STR_ROOT_FOLDER";
constexpr wchar_t kRootFolderEnglish[] =
    L"%0 cannot be installed in the root of a drive or network share. Please choose a folder.";
