#include "install_journal.h"

#include <cstdio>
#include <map>
#include <set>

#include "AppFrame.h"
#include "engine_platform.h"
#include "entry_path.h"
#include "install_log.h"
#include "safe_delete.h"
#include "text_encoding.h"

// The run's journal: what the copy job replaced and created, and what the integration can put
// back. Lives in the configuration; used on the GUI thread only (the copy job's start, the
// steps, the rollback).
class CInstallJournal
{
public:
  CInstallJournal() = default;
  CInstallJournal(const CInstallJournal&) = delete;
  CInstallJournal& operator=(const CInstallJournal&) = delete;
  ~CInstallJournal() { CloseFile(); }

  void CloseFile()
  {
    if (file)
      std::fclose(file);
    file = nullptr;
  }

  std::wstring folder;  // the install folder with trailing backslash, once a record was made
  std::FILE* file = nullptr;
  unsigned nextBackup = 1;
  std::vector<JournalRecord> records;
  std::map<std::wstring, bool> prepared;  // destination -> the product owns it
  std::map<std::wstring, bool> folders;   // folder level -> existed before this run
  std::vector<std::function<void()>> restores;
  std::set<std::wstring> changedItems;  // FirstChangeOf, folded to lower case
  bool earlierLogsRead = false;
  std::vector<std::wstring> earlierFiles;  // "F:" entries of the earlier installation's logs
};

namespace {

constexpr size_t kMaxJournalBytes = 64u << 20;
constexpr size_t kMaxBackupDigits = 9;

CInstallJournal& Journal(CSetupObject& setup)
{
  if (!setup.installJournal)
    setup.installJournal = std::make_shared<CInstallJournal>();
  return *setup.installJournal;
}

std::wstring WithBackslash(const std::wstring& folder)
{
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
    return folder + L'\\';
  return folder;
}

wchar_t FoldAscii(wchar_t c) { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }

// Windows paths compare without regard to case.
bool SamePath(const std::wstring& a, const std::wstring& b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i]))
      return false;
  return true;
}

bool ReadWholeFile(const std::wstring& path, std::string& bytes)
{
  std::FILE* file = EngineOpenFile(path, "rb");
  if (!file)
    return false;
  char chunk[65536];
  size_t n = 0;
  while (bytes.size() < kMaxJournalBytes && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.append(chunk, n);
  std::fclose(file);
  return true;
}

std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();)
  {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Whether an earlier installation of the product listed the file in one of its logs (they are
// still in the install folder until step 50 rewrites them).
bool ListedBefore(CSetupObject& setup, CInstallJournal& journal, const std::wstring& path)
{
  if (!journal.earlierLogsRead)
  {
    journal.earlierLogsRead = true;
    for (const std::unique_ptr<CSetupLogFileItem>& group : setup.logGroups)
    {
      std::string bytes;
      if (group->name.empty() || !ReadWholeFile(journal.folder + group->name, bytes))
        continue;
      for (const std::string& line : Lines(bytes))
        if (line.size() > 2 && (line[0] == 'F' || line[0] == 'f') && line[1] == ':')
          journal.earlierFiles.push_back(Utf8ToWide(line.substr(2)));
    }
  }
  for (const std::wstring& file : journal.earlierFiles)
    if (SamePath(file, path))
      return true;
  return false;
}

bool AppendRecord(CInstallJournal& journal, const JournalRecord& record, bool sync)
{
  if (!journal.file)
    journal.file = EngineOpenFile(journal.folder + kJournalFileName, "ab");
  if (!journal.file)
    return false;
  const std::string line = FormatJournalRecord(record);
  if (std::fwrite(line.data(), 1, line.size(), journal.file) != line.size())
    return false;
  return sync ? EngineSyncFile(journal.file) : std::fflush(journal.file) == 0;
}

bool Present(const std::wstring& path) { return EngineFileExists(path) || EngineIsLink(path); }

// Whether any folder or file on `relative`'s way below `folder` is a link: a journal read back
// from the disk is never followed out of the install folder.
bool LinkOnTheWay(const std::wstring& folder, const std::wstring& relative)
{
  for (size_t at = relative.find(L'\\'); at != std::wstring::npos; at = relative.find(L'\\', at + 1))
    if (EngineIsLink(folder + relative.substr(0, at)))
      return true;
  return EngineIsLink(folder + relative);
}

// Undoes one record; false when it has to stay in the journal for a later attempt.
bool UndoRecord(const std::wstring& folder, const JournalRecord& record)
{
  const std::wstring path = folder + record.path;
  const std::wstring backup = BackupPathOf(path, record.backup);
  if (LinkOnTheWay(folder, record.path) || (record.replaced && EngineIsLink(backup)))
  {
    LogF("Rollback: %s lies behind a link and was left alone", EngineNarrowName(path).c_str());
    return true;
  }
  if (record.replaced && !EngineFileExists(backup))
    return true;  // the file was never moved aside: the one in place is the old one
  if (Present(path))
  {
    EngineMakeWritable(path);
    if (!DeleteFileNoFollow(EnginePath(path)))
      return false;
  }
  return !record.replaced || EngineRenameFile(backup, path);
}

// Undoes the records from the last to the first; answers those that failed, in journal order.
std::vector<JournalRecord> UndoRecords(const std::wstring& folder, const std::vector<JournalRecord>& records)
{
  std::vector<JournalRecord> failed;
  for (auto record = records.rbegin(); record != records.rend(); ++record)
  {
    if (!UndoRecord(folder, *record))
    {
      LogF("Rollback: could not put back %s", EngineNarrowName(folder + record->path).c_str());
      failed.insert(failed.begin(), *record);
    }
  }
  return failed;
}

// Deletes the journal, or leaves in it only what is still to be undone.
void RewriteJournal(const std::wstring& folder, const std::vector<JournalRecord>& remaining)
{
  const std::wstring path = folder + kJournalFileName;
  if (remaining.empty())
  {
    DeleteFileNoFollow(EnginePath(path));
    return;
  }
  std::FILE* file = EngineOpenFile(path, "wb");
  if (!file)
    return;
  for (const JournalRecord& record : remaining)
  {
    const std::string line = FormatJournalRecord(record);
    std::fwrite(line.data(), 1, line.size(), file);
  }
  EngineSyncFile(file);
  std::fclose(file);
}

}  // namespace

std::vector<JournalRecord> ParseJournal(const std::string& text)
{
  std::vector<JournalRecord> records;
  for (const std::string& line : Lines(text))
  {
    if (line.size() < 3 || line[1] != ':' || (line[0] != 'N' && line[0] != 'B'))
      continue;
    JournalRecord record;
    size_t pathAt = 2;
    if (line[0] == 'B')
    {
      const size_t colon = line.find(':', 2);
      if (colon == std::string::npos || colon == 2 || colon - 2 > kMaxBackupDigits)
        continue;
      unsigned number = 0;
      bool digits = true;
      for (size_t i = 2; i < colon; ++i)
      {
        digits = digits && line[i] >= '0' && line[i] <= '9';
        number = number * 10 + static_cast<unsigned>(line[i] - '0');
      }
      if (!digits || number == 0)
        continue;
      record.replaced = true;
      record.backup = number;
      pathAt = colon + 1;
    }
    const std::string path = line.substr(pathAt);
    if (!IsSafeEntryName(path) || path.find('\0') != std::string::npos)
      continue;
    record.path = Utf8ToWide(path);
    for (wchar_t& c : record.path)
      if (c == L'/')
        c = L'\\';
    records.push_back(std::move(record));
  }
  return records;
}

std::string FormatJournalRecord(const JournalRecord& record)
{
  std::string line = record.replaced ? "B:" + std::to_string(record.backup) + ":" : "N:";
  return line + EngineUtf8(record.path) + EngineUtf8(kLogLineEnd);
}

std::wstring BackupPathOf(const std::wstring& path, unsigned backup)
{
  return path + L"." + std::to_wstring(backup) + kBackupSuffix;
}

bool PrepareDestination(CSetupObject& setup, const std::wstring& destination, bool replaceReadOnly,
                        bool& productOwns)
{
  CInstallJournal& journal = Journal(setup);
  const auto seen = journal.prepared.find(destination);
  if (seen != journal.prepared.end())
  {
    productOwns = seen->second;
    return true;
  }
  const std::wstring folder = WithBackslash(setup.installFolder);
  if (journal.folder.empty())
    journal.folder = folder;
  if (folder != journal.folder || destination.size() <= folder.size() || destination.compare(0, folder.size(), folder) != 0)
    return false;
  JournalRecord record;
  record.path = destination.substr(folder.size());
  const bool existed = Present(destination);
  if (existed)
  {
    if (!replaceReadOnly && EngineIsReadOnly(destination))
      return false;
    record.replaced = true;
    record.backup = journal.nextBackup;
    while (Present(BackupPathOf(destination, record.backup)))
      ++record.backup;  // left by someone else: never overwritten
    journal.nextBackup = record.backup + 1;
    // The line reaches the disk before the file moves: a power cut in between leaves a
    // record whose backup does not exist, which the rollback passes over.
    if (!AppendRecord(journal, record, true) || !EngineRenameFile(destination, BackupPathOf(destination, record.backup)))
      return false;
  }
  else if (!AppendRecord(journal, record, false))
    return false;
  journal.records.push_back(record);
  productOwns = !existed || ListedBefore(setup, journal, destination);
  journal.prepared[destination] = productOwns;
  return true;
}

void NoteFolder(CSetupObject& setup, const std::wstring& folder, bool existedBefore)
{
  Journal(setup).folders.emplace(folder, existedBefore);  // the first sighting counts
}

bool KeptByRollback(const CSetupObject& setup, const std::wstring& entry)
{
  if (!setup.installJournal || entry.size() < 3 || entry[1] != L':' || (entry[0] != L'D' && entry[0] != L'd'))
    return false;
  const auto found = setup.installJournal->folders.find(entry.substr(2));
  return found != setup.installJournal->folders.end() && found->second;
}

bool FirstChangeOf(CSetupObject& setup, const std::wstring& item)
{
  std::wstring folded = item;
  for (wchar_t& c : folded)
    c = FoldAscii(c);
  return Journal(setup).changedItems.insert(folded).second;
}

void AddRollbackRestore(CSetupObject& setup, std::function<void()> restore)
{
  Journal(setup).restores.push_back(std::move(restore));
}

void RestoreReplacedItems(CSetupObject& setup)
{
  if (!setup.installJournal)
    return;
  CInstallJournal& journal = *setup.installJournal;
  for (auto restore = journal.restores.rbegin(); restore != journal.restores.rend(); ++restore)
    (*restore)();
  journal.restores.clear();
  journal.CloseFile();
  if (!journal.folder.empty())
    RewriteJournal(journal.folder, UndoRecords(journal.folder, journal.records));
  journal.records.clear();
  journal.prepared.clear();
  // The journal kept the install folder in use while the undo entries ran: the folders this run
  // created and left empty go now, the deepest first.
  for (auto folder = journal.folders.rbegin(); folder != journal.folders.rend(); ++folder)
    if (!folder->second)
      UndoEntry(std::wstring(1, UndoLetter::kFolder) + L":" + folder->first);
}

void CommitReplacedFiles(CSetupObject& setup)
{
  if (!setup.installJournal)
    return;
  CInstallJournal& journal = *setup.installJournal;
  journal.CloseFile();
  journal.restores.clear();
  if (journal.folder.empty())
    return;
  DeleteFileNoFollow(EnginePath(journal.folder + kJournalFileName));
  for (const JournalRecord& record : journal.records)
  {
    if (!record.replaced)
      continue;
    const std::wstring backup = BackupPathOf(journal.folder + record.path, record.backup);
    EngineMakeWritable(backup);
    DeleteFileNoFollow(EnginePath(backup));
  }
  journal.records.clear();
  journal.prepared.clear();
}

bool FinishInterruptedInstallation(const std::wstring& installFolder)
{
  const std::wstring folder = WithBackslash(installFolder);
  const std::wstring path = folder + kJournalFileName;
  std::string text;
  if (folder.empty() || EngineIsLink(path) || !EngineFileExists(path) || !ReadWholeFile(path, text))
    return false;
  RewriteJournal(folder, UndoRecords(folder, ParseJournal(text)));
  LogF("Rolled back an interrupted installation in %s", EngineNarrowName(folder).c_str());
  return true;
}
