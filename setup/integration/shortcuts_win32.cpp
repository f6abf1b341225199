/*
 * Creates shell links from the setup object's three shortcut lists, all through
 * CreateShortcutList. For each item it makes the folders, saves the link under the item's name and
 * adds undo entries to the item's log groups. The shell folder comes from a replaceable lookup
 * held in g_lookup, and an empty answer means the list gets no links. COM is initialised around
 * each list, because CreateShellLink needs it on the calling thread.
 */
#include "shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

#include "confined_name.h"
#include "folder_macros.h"
#include "install_log.h"
#include "setup_owner_window.h"
#include "integration_text.h"

namespace {

// The shell allocates the item list and the caller has to free it, so it is released before the
// result is looked at. A failure at either step gives an empty path.
std::wstring ShellFolderPath(int csidl) {
  PIDLIST_ABSOLUTE list = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(static_cast<HWND>(SetupOwnerWindow()), csidl, &list)) || !list)
    return std::wstring();
  wchar_t path[MAX_PATH] = {};
  const BOOL found = SHGetPathFromIDListW(list, path);
  CoTaskMemFree(list);
  return found ? std::wstring(path) : std::wstring();
}

ShellFolderLookup g_lookup = ShellFolderPath;

bool FolderExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it has to be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Every folder level of `path` after the drive root or share, shortest first.
std::vector<std::wstring> FolderLevels(const std::wstring& path) {
  // "C:\A\B\" gives "C:\A" and "C:\A\B"; a bare "C:\" gives no level.
  std::vector<std::wstring> levels;
  std::wstring trimmed = path;
  while (!trimmed.empty() && (trimmed.back() == L'\\' || trimmed.back() == L'/')) trimmed.pop_back();
  size_t from = 0;
  if (trimmed.size() >= 2 && trimmed[1] == L':') {
    from = 3;  // "C:\"
  } else if (trimmed.compare(0, 2, L"\\\\") == 0) {
    const size_t server = trimmed.find(L'\\', 2);
    from = server == std::wstring::npos ? trimmed.size() : trimmed.find(L'\\', server + 1);  // "\\server\share"
    if (from == std::wstring::npos) from = trimmed.size();
  }
  for (size_t at = trimmed.find_first_of(L"\\/", from); at != std::wstring::npos;
       at = trimmed.find_first_of(L"\\/", at + 1))
    levels.push_back(trimmed.substr(0, at));
  if (trimmed.size() > from) levels.push_back(trimmed);
  return levels;
}

// Creates the link's folders and records them into `group` (or into none). The shell folder and
// the levels above it are the system's: they are recorded only when this call created them.
bool CreateLinkFolders(CSetupObject& setup, const std::wstring& shellFolder, const std::wstring& linkFolder,
                       const std::wstring* group) {
  // The level count of the shell folder marks where the installer's own folders begin. With
  // "C:\A\Programs" it is 2, so for "C:\A\Programs\Game\" the level at index 2 is recorded even if
  // it was already there, while the first two are recorded only when created here.
  const size_t systemLevels = FolderLevels(shellFolder).size();
  const std::vector<std::wstring> levels = FolderLevels(linkFolder);
  for (size_t i = 0; i < levels.size(); ++i) {
    bool created = false;
    if (!FolderExists(levels[i])) {
      CreateDirectoryW(levels[i].c_str(), nullptr);
      // The folder's presence decides, not the result of CreateDirectoryW.
      if (!FolderExists(levels[i])) return false;
      created = true;
    }
    if (group && (created || i >= systemLevels)) AddUndoEntry(setup, *group, UndoLetter::kFolder, levels[i]);
  }
  return true;
}

void RecordInGroups(CSetupObject& setup, const StringList& groups, wchar_t letter, const std::wstring& text) {
  for (const std::wstring& group : groups) AddUndoEntry(setup, group, letter, text);
}

// An unusable link name skips one item, while a folder that cannot be made ends the whole list. A
// link that fails to save stops nothing.
void CreateShortcutList(CSetupObject& setup, const ItemList<CSetupFileItem>& list, int csidl,
                        const std::wstring& subFolder) {
  const HRESULT com = CoInitialize(nullptr);  // a failure only makes the links fail
  const std::wstring shellFolder = g_lookup(csidl);
  // The menu folder and the link names stay below the shell folder ("..\Startup\x" does not).
  if (!shellFolder.empty() && (subFolder.empty() || StaysBelowFolder(subFolder))) {
    const std::wstring folder = WithTrailingBackslash(WithTrailingBackslash(shellFolder) + subFolder);
    const std::wstring installFolder = WithTrailingBackslash(setup.installFolder);
    for (const std::unique_ptr<CSetupFileItem>& record : list) {
      const std::wstring linkName = LinkFileName(record->sourceName);
      if (!StaysBelowFolder(linkName)) continue;
      const std::wstring linkPath = folder + linkName;
      bool foldersMade = true;
      // An item without log groups still gets its folders and link, but no undo entry is written
      // for them.
      if (record->logGroups.empty()) {
        foldersMade = CreateLinkFolders(setup, shellFolder, folder, nullptr);
      } else {
        // The folders below the shell folder are recorded in every group of the item. A system
        // level created here is recorded by the first call only, since the later calls find it
        // already present.
        for (const std::wstring& group : record->logGroups)
          foldersMade = foldersMade && CreateLinkFolders(setup, shellFolder, folder, &group);
      }
      if (!foldersMade) break;  // the rest of the list gets no links
      const std::wstring target = installFolder + record->destination;
      CreateShellLink(linkPath, target, record->sourceName, record->extraText);  // recorded either way
      RecordInGroups(setup, record->logGroups, UndoLetter::kFile, linkPath);
    }
  }
  // S_FALSE (COM was already initialised on this thread) counts as success and needs its matching
  // CoUninitialize; a failed call must not be balanced.
  if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace

// Returns the lookup in use until now, so that a caller can put it back. Null selects
// ShellFolderPath, so g_lookup is never null.
ShellFolderLookup SetShellFolderLookup(ShellFolderLookup lookup) {
  const ShellFolderLookup previous = g_lookup;
  g_lookup = lookup ? lookup : ShellFolderPath;
  return previous;
}

// One COM object is used through two interfaces: IShellLinkW takes the link's fields and
// IPersistFile writes them to disk. Each interface obtained is released before returning, and the
// result is true only when the save succeeded.
bool CreateShellLink(const std::wstring& linkPath, const std::wstring& target, const std::wstring& description,
                     const std::wstring& arguments) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      !link)
    return false;
  link->SetPath(target.c_str());
  link->SetDescription(description.c_str());
  link->SetArguments(arguments.c_str());
  link->SetWorkingDirectory(WorkingFolderOf(target).c_str());
  bool saved = false;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) && file) {
    saved = SUCCEEDED(file->Save(linkPath.c_str(), TRUE));
    file->Release();
  }
  link->Release();
  return saved;
}

void CreateStartMenuShortcuts(CSetupObject& setup) {
  CreateShortcutList(setup, setup.startMenuShortcuts,
                     setup.allUsers ? ShellFolder::kCommonPrograms : ShellFolder::kPrograms, setup.startMenuFolderName);
}

// The empty subfolder puts the links directly on the desktop.
void CreateDesktopShortcuts(CSetupObject& setup) {
  CreateShortcutList(setup, setup.desktopShortcuts,
                     setup.allUsers ? ShellFolder::kCommonDesktopFolder : ShellFolder::kDesktopFolder, std::wstring());
}

// Send To uses the same folder whether or not the installation is for all users.
void CreateSendToShortcuts(CSetupObject& setup) {
  CreateShortcutList(setup, setup.sendToShortcuts, ShellFolder::kSendTo, std::wstring());
}
