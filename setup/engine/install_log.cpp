/*
 * Collects undo entries of the form letter, colon, text in the setup's log groups, writes each
 * group to a log file and replays entries to undo them. A table maps letters to handlers, which
 * other code can replace; folders and files are handled from the start. Rollback works from the
 * entries in memory, not from the written logs, and hands over to the journal for replaced files.
 */
#include "install_log.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>

#include "engine_platform.h"
#include "install_journal.h"
#include "safe_delete.h"

namespace {

// Removes the folder when it is empty (the current folder is moved away first, so that
// it is not in use). A link at the path is removed itself, never followed.
void RemoveEmptyFolder(const std::wstring& path)
{
  EngineLeaveFolders();
  RemoveEmptyFolderNoFollow(EnginePath(path));
}

void DeleteFileIfPresent(const std::wstring& path) { DeleteFileNoFollow(EnginePath(path)); }

struct UndoTable
{
  // Guards the handler map for both lookup and replacement.
  std::mutex lock;
  std::map<wchar_t, UndoHandler> handlers{
      {UndoLetter::kFolder, RemoveEmptyFolder},
      {UndoLetter::kFile, DeleteFileIfPresent},
  };
};

UndoTable& Table()
{
  static UndoTable table;
  return table;
}

LogWrittenHandler& LogWritten()
{
  static LogWrittenHandler handler;
  return handler;
}

wchar_t UpperAscii(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

}  // namespace

// Letter F with text C:\App\a.txt is stored as "F:C:\App\a.txt". An entry the group already holds
// is not added again, and a group name that matches nothing is ignored.
void AddUndoEntry(CSetupObject& setup, const std::wstring& group, wchar_t letter, const std::wstring& text)
{
  for (const std::unique_ptr<CSetupLogFileItem>& item : setup.logGroups)
  {
    if (item->name != group)
      continue;
    std::wstring entry(1, letter);
    entry += L':';
    entry += text;
    if (std::find(item->entries.begin(), item->entries.end(), entry) == item->entries.end())
      item->entries.push_back(std::move(entry));
    return;
  }
}

void RecordProtectMarker(CSetupObject& setup)
{
  for (const std::wstring& group : setup.openLogGroups)
    AddUndoEntry(setup, group, UndoLetter::kProtect, kProtectText);
}

void RecordProductEntries(CSetupObject& setup)
{
  for (const std::wstring& text : setup.pEntries)
  {
    for (const std::wstring& group : setup.productLogGroups)
    {
      AddUndoEntry(setup, group, UndoLetter::kProductEntry, text);
      // A text starting with P gets a companion entry naming the install folder, under the same
      // letter.
      if (!text.empty() && text[0] == L'P')
        AddUndoEntry(setup, group, UndoLetter::kProductEntry, L"M:" + setup.installFolder);
    }
  }
}

std::string FormatInstallLog(const CSetupLogFileItem& group)
{
  const std::string lineEnd = EngineUtf8(kLogLineEnd);
  // The first line is the uninstall key name and is written even when empty, so entries start on
  // the second line.
  std::string text = EngineUtf8(group.uninstallKeyName) + lineEnd;
  for (const std::wstring& entry : group.entries)
  {
    if (!entry.empty())
      text += EngineUtf8(entry) + lineEnd;
  }
  return text;
}

bool WriteInstallLogs(CSetupObject& setup)
{
  std::wstring folder = setup.installFolder;
  if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/')
    folder += L'\\';
  // Each log file is itself installed: listed in its own group and the enclosing ones.
  for (const std::unique_ptr<CSetupLogFileItem>& group : setup.logGroups)
  {
    // This pass must finish before any log is written, since a group's text may list the log files
    // of other groups.
    for (const std::wstring& owner : group->groupList)
      AddUndoEntry(setup, owner, UndoLetter::kFile, folder + group->name);
  }
  bool allWritten = true;
  for (const std::unique_ptr<CSetupLogFileItem>& group : setup.logGroups)
  {
    const std::string text = FormatInstallLog(*group);
    std::ofstream out(EnginePath(folder + group->name), std::ios::binary | std::ios::trunc);
    if (out)
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so the test after it also catches late write errors. One failed
    // log does not stop the others, and the handler runs only for logs that were written.
    out.close();
    if (!out)
      allWritten = false;
    else if (LogWritten())
      LogWritten()(*group);
  }
  return allWritten;
}

LogWrittenHandler SetLogWrittenHandler(LogWrittenHandler handler)
{
  LogWrittenHandler previous = std::move(LogWritten());
  LogWritten() = std::move(handler);
  return previous;
}

UndoHandler SetUndoHandler(wchar_t letter, UndoHandler handler)
{
  UndoTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  // Letters are folded to upper case, so 'f' and 'F' share a slot. An empty handler makes
  // UndoEntry() skip that letter.
  UndoHandler& slot = table.handlers[UpperAscii(letter)];
  UndoHandler previous = std::move(slot);
  slot = std::move(handler);
  return previous;
}

void UndoEntry(const std::wstring& entry)
{
  if (entry.size() < 3 || entry[1] != L':')
    return;
  UndoHandler handler;
  {
    UndoTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.handlers.find(UpperAscii(entry[0]));
    if (found == table.handlers.end() || !found->second)
      return;
    // The handler is copied and called after the lock is released; the mutex is not recursive, so
    // a handler that used the table would otherwise deadlock.
    handler = found->second;
  }
  handler(entry.substr(2));
}

void RollbackInstallation(CSetupObject& setup)
{
  for (const std::unique_ptr<CSetupLogFileItem>& group : setup.logGroups)
  {
    // Entries are undone last to first, so files recorded after their folder are gone before the
    // folder is tried, which is removed only when empty.
    for (auto entry = group->entries.rbegin(); entry != group->entries.rend(); ++entry)
      if (!KeptByRollback(setup, *entry))
        UndoEntry(*entry);
  }
  // Comes last because it renames the old files back into place; run earlier, the file entries
  // above would delete them again.
  RestoreReplacedItems(setup);
}
