// File types registered with the shell (part of install step 40) and the undo of an extended
// registration, which re-elects the newest remaining application.
#pragma once

#include <string>

#include "setup_object.h"

// Names below HKEY_CLASSES_ROOT.
constexpr wchar_t kAppsTableKey[] = L"AppsTable";
constexpr wchar_t kFileVersionValue[] = L"fileVersion";
constexpr wchar_t kDefaultIconValue[] = L"defaultIcon";
constexpr wchar_t kOpenCommandKey[] = L"\\shell\\open\\command";
constexpr wchar_t kDefaultIconKey[] = L"\\DefaultIcon";

#ifdef _WIN32
// "filetype" lines in script order; "C:" entries for the three keys of each.
void RegisterFileTypes(CSetupObject& setup);
// "filetypeex" lines in script order; "A:" entry for each.
void RegisterExtendedFileTypes(CSetupObject& setup);
// Removes one application's registration and points the type at the newest remaining one, or
// removes the type altogether when none remains.
void UndoExtendedFileType(const std::wstring& extension, const std::wstring& application);
#endif
