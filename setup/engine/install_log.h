#pragma once
// Install-log groups: every change the installation makes is recorded as an undo entry
// "<letter>:<text>" in one or more groups. The groups are written as log files for the
// uninstaller at the end of the installation and replayed backwards by the rollback.
//
// Undoing an entry is one implementation (UndoEntry) shared by the rollback and by any
// later uninstaller: files and folders are handled here, the letters of the system
// integration (registry keys, file types, Game Explorer, ...) through a handler table
// that the integration fills at start-up.
#include <functional>
#include <string>

#include "setup_object.h"

// Undo-entry letters.
namespace UndoLetter {
constexpr wchar_t kFolder = L'D';
constexpr wchar_t kFile = L'F';
constexpr wchar_t kMachineKey = L'K';
constexpr wchar_t kUserValue = L'U';
constexpr wchar_t kClassesKey = L'C';
constexpr wchar_t kExtendedFileType = L'A';
constexpr wchar_t kGameExplorer = L'G';
constexpr wchar_t kFirewall = L'W';
constexpr wchar_t kProductEntry = L'P';
constexpr wchar_t kProtect = L'Q';
}  // namespace UndoLetter

constexpr wchar_t kProtectText[] = L"protect";
constexpr wchar_t kLogLineEnd[] = L"\r\n";

// Appends "<letter>:<text>" to the first group named `group` (case-sensitive) unless the
// group already holds the identical entry. A name no group carries drops the entry.
void AddUndoEntry(CSetupObject& setup, const std::wstring& group, wchar_t letter, const std::wstring& text);

// "Q:protect" into every open log group (a "protect" line of the script).
void RecordProtectMarker(CSetupObject& setup);

// The P entries of step 50: each text of the P-entry list into every product log group,
// followed by "P:M:<install folder>" when the text begins with 'P'.
void RecordProductEntries(CSetupObject& setup);

// Lists every log file in its own group and the enclosing ones, then writes each group
// to install folder + name: the uninstall key name, then the non-empty entries, UTF-8
// with CR LF. A file that cannot be written does not stop the others; false when any
// failed.
bool WriteInstallLogs(CSetupObject& setup);

// The text of one group's log file (what WriteInstallLogs writes).
std::string FormatInstallLog(const CSetupLogFileItem& group);

// Called by WriteInstallLogs for each group whose log file was written completely (the
// integration records the log's registry lines in the group's uninstall entry). Returns the
// previous one; an empty handler does nothing.
using LogWrittenHandler = std::function<void(const CSetupLogFileItem& group)>;
LogWrittenHandler SetLogWrittenHandler(LogWrittenHandler handler);

// The action for one letter: receives the entry's text (after "X:").
using UndoHandler = std::function<void(const std::wstring& text)>;

// Installs the handler for a letter (upper case; lower-case entries use it too) and
// returns the previous one. D and F have built-in handlers; an empty handler means the
// letter has no rollback action.
UndoHandler SetUndoHandler(wchar_t letter, UndoHandler handler);

// Undoes one entry: entries shorter than three characters or without ':' second are
// ignored; every failure is ignored.
void UndoEntry(const std::wstring& entry);

// Every group in creation order, its entries from the last to the first (a folder that existed
// before the run stays), then what the run replaced is put back (install_journal.h). Works on
// the in-memory lists and writes no log.
void RollbackInstallation(CSetupObject& setup);
