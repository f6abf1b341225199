// Shell links of the game: the start menu (install step 30), the desktop and Send To (final
// actions). Every folder and link is recorded in the record's log groups.
#pragma once

#include <string>

#include "setup_object.h"

// Shell folders (CSIDL numbers).
namespace ShellFolder {
constexpr int kPrograms = 2;
constexpr int kSendTo = 9;
constexpr int kDesktopFolder = 16;
constexpr int kCommonPrograms = 23;
constexpr int kCommonDesktopFolder = 25;
}  // namespace ShellFolder

#ifdef _WIN32
void CreateStartMenuShortcuts(CSetupObject& setup);
void CreateDesktopShortcuts(CSetupObject& setup);
void CreateSendToShortcuts(CSetupObject& setup);

// Saves a link to `target` at `linkPath` with the description and arguments given; its working
// folder is the target's folder. COM must be initialised on the calling thread.
bool CreateShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& description,
                     const std::wstring& arguments);

// Seam for tests: where a shell folder lies (CSIDL -> path; empty when unknown). Null restores
// the shell's answer.
using ShellFolderLookup = std::wstring (*)(int csidl);
ShellFolderLookup SetShellFolderLookup(ShellFolderLookup lookup);
#endif
