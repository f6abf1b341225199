// Keys of the uninstaller's texts in the string table ("setup.csv" beside the uninstaller, or the
// table built into the program). "%0" is the game's display name, "%1" a path or a list of lines.
#pragma once

constexpr wchar_t kUninstallTitleKey[] = L"UNINSTALL_STR_TITLE";
constexpr wchar_t kUninstallConfirmKey[] = L"UNINSTALL_STR_CONFIRM";
constexpr wchar_t kUninstallDoneKey[] = L"UNINSTALL_STR_DONE";
constexpr wchar_t kUninstallRefusedKey[] = L"UNINSTALL_STR_REFUSED";
constexpr wchar_t kUninstallNoLogKey[] = L"UNINSTALL_STR_NO_LOG";
constexpr wchar_t kUninstallRootFolderKey[] = L"UNINSTALL_STR_ROOT_FOLDER";
// Shown when the kit's table lacks the key (kits made before it existed).
constexpr wchar_t kUninstallRootFolderEnglish[] =
    L"The install log %1 lies in the root of a drive or share and is not used. Nothing was removed.";

// Exit codes of Uninstall.exe.
namespace UninstallExit {
constexpr int kDone = 0;
constexpr int kCancelled = 1;   // the user answered No
constexpr int kRefused = 2;     // done, but lines naming something outside were skipped
constexpr int kNoLog = 3;       // the log cannot be read or lies at a root: nothing removed
constexpr int kBadCommandLine = 4;
}  // namespace UninstallExit

// At most this many refused lines are listed in the message (all go to the diagnostic log).
constexpr size_t kMaxListedRefusals = 12;
