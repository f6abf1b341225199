// The install folder given on the command line (/DIR, /D): it must be a whole path, with a drive
// or a share, and hold no character a folder name cannot have. Whether it can be created is the
// platform's question (setup_unattended_win32.cpp).
#pragma once

#include <string>

enum class InstallFolderProblem { None, Relative, BadCharacters, CannotCreate };

InstallFolderProblem CheckInstallFolderSwitch(const std::wstring& folder);

// The text key of a problem and its English text for tables that lack the key ("%1" the folder).
const wchar_t* InstallFolderProblemKey(InstallFolderProblem problem);
const wchar_t* InstallFolderProblemEnglish(InstallFolderProblem problem);
