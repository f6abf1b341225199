#pragma once
// The rollback journal of a running installation. Before the copy job writes a file that
// already exists, the file is renamed aside in its own folder ("<name>.<n>.setup-backup": a
// rename on the same volume, so it needs no room on the disk and keeps the bytes, times and
// attributes as they were); files the run creates are noted too. Each change is one line of
// the journal file in the install folder, written before the change is made (a backup's line
// is flushed to the disk first). A rollback puts every old file back and deletes the new
// ones; a finished installation deletes the backups and the journal. A run that ended with
// neither (a killed Setup, a power cut) leaves both for the next run of Setup or the
// uninstaller, which finish the rollback (FinishInterruptedInstallation).
//
// Journal file: UTF-8 lines ended by CR LF, paths relative to the install folder:
//   "N:<path>"          a file this run created
//   "B:<n>:<path>"      a file this run replaced, moved to "<path>.<n>.setup-backup"
#include <functional>
#include <string>
#include <vector>

#include "setup_object.h"

constexpr wchar_t kJournalFileName[] = L"setup-rollback.journal";
constexpr wchar_t kBackupSuffix[] = L".setup-backup";

struct JournalRecord
{
  bool replaced = false;     // B (a backup exists) or N (created)
  unsigned backup = 0;       // n of "<path>.<n>.setup-backup"
  std::wstring path;         // relative to the install folder, backslashes
};

// The records of a journal's text. Lines that do not parse, and paths that are absolute,
// hold a drive or stream colon or climb out with "..", are dropped: the journal lies in a
// folder another program may write to.
std::vector<JournalRecord> ParseJournal(const std::string& text);
// One record as its journal line (with CR LF).
std::string FormatJournalRecord(const JournalRecord& record);
// "<path>.<n>.setup-backup".
std::wstring BackupPathOf(const std::wstring& path, unsigned backup);

// Called by the copy job before it writes `destination`. An existing file is moved aside
// (refused, answering false, when it is read-only and `replaceReadOnly` is not set, when it is
// not below the install folder, or when the rename fails); a new one is noted. A destination
// already prepared by this run is left alone. `productOwns` answers whether the install log
// may list the file: it did not exist before, or an earlier installation's log lists it.
bool PrepareDestination(CSetupObject& setup, const std::wstring& destination, bool replaceReadOnly,
                        bool& productOwns);

// The copy job notes every folder level on a destination's path, whether it was there before
// this run; the rollback never removes a folder that was.
void NoteFolder(CSetupObject& setup, const std::wstring& folder, bool existedBefore);
// Whether the rollback keeps the undo entry's target (a "D:" folder that existed before).
bool KeptByRollback(const CSetupObject& setup, const std::wstring& entry);

// True the first time this run names `item` (compared without regard to ASCII case): what an
// item looked like before the run is taken at its first change only.
bool FirstChangeOf(CSetupObject& setup, const std::wstring& item);
// A restore the system integration adds for something it overwrote (registry values); the
// rollback runs them after the undo entries, the last added first.
void AddRollbackRestore(CSetupObject& setup, std::function<void()> restore);

// The rollback's second half: the integration's restores, then every replaced file put back
// and every created one deleted; the journal goes (or keeps what could not be undone).
void RestoreReplacedItems(CSetupObject& setup);
// A finished installation: the journal goes first (from then on nothing rolls back), then
// the backups.
void CommitReplacedFiles(CSetupObject& setup);

// An earlier run's journal in `installFolder`: its rollback is finished (files put back,
// created ones deleted, never through a link) and the diagnostic line "Rolled back an
// interrupted installation in <folder>" written. True when there was one.
bool FinishInterruptedInstallation(const std::wstring& installFolder);
