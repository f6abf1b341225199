/*
 * Registers the game and its tasks through functions looked up at run time in a helper library
 * from the install folder. The library fills in an instance GUID, which the task calls then use
 * and which is logged together with the library's path. The undo reads both back from that entry,
 * loads the same library and hands it the GUID, so the library file must still be there when the
 * undo runs.
 */
#include "game_explorer.h"

#include <windows.h>

#include "folder_macros.h"
#include "install_log.h"
#include "integration_text.h"
#include "registry_key_win32.h"

namespace {

using AddToGameExplorerFunction = HRESULT(WINAPI*)(const char* definitionPath, const char* installFolder, int scope,
                                                   GUID* instanceGuid);
using CreateTaskFunction = HRESULT(WINAPI*)(int scope, GUID* instanceGuid, int kind, int index, const char* name,
                                            const char* path, const char* arguments);
using GuidFunction = HRESULT(WINAPI*)(GUID* instanceGuid);

// Null when the library does not export the name. Nothing checks F against the real function, so
// the type must match its parameters and calling convention.
template <class F>
F Export(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The library, unloaded at the end of the operation.
class Library {
public:
  // With a full path this flag makes Windows look for the library's own dependencies in the
  // library's folder first, instead of the folder of the running program.
  explicit Library(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {}
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (module_) FreeLibrary(module_);
  }
  HMODULE get() const { return module_; }

private:
  HMODULE module_;
};

InstanceGuid FromGuid(const GUID& g) {
  InstanceGuid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  for (int i = 0; i < 8; ++i) out.data4[i] = g.Data4[i];
  return out;
}

GUID ToGuid(const InstanceGuid& g) {
  GUID out = {};
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

void CreateTasks(CreateTaskFunction createTask, int scope, GUID& guid, int kind, const StringList& tasks,
                 const std::wstring& folder) {
  for (size_t index = 0; index < tasks.size(); ++index) {
    GameTask task;
    // Of three tasks whose second has no colon, the first and third are created with the indexes 0
    // and 2.
    if (!ParseGameTask(tasks[index], task)) continue;  // its index stays unused
    // The converted strings are temporaries that live until the call returns, so the pointers hold
    // for its duration. A failed task is not reported and does not stop the rest.
    createTask(scope, &guid, kind, static_cast<int>(index), ToAnsi(task.name).c_str(),
               ToAnsi(folder + task.path).c_str(), ToAnsi(task.arguments).c_str());
  }
}

}  // namespace

bool RegisterWithGameExplorer(CSetupObject& setup) {
  if (setup.gameExplorerDefinition.empty()) return true;
  const std::wstring folder = WithTrailingBackslash(setup.installFolder);
  const std::wstring libraryPath = folder + kGameExplorerLibrary;
  Library library(libraryPath);
  if (!library.get()) {
    setup.resultCode = kResultError;
    return false;
  }
  const auto addToGameExplorer = Export<AddToGameExplorerFunction>(library.get(), "AddToGameExplorerA");
  // Looked up before anything is registered, so that a library without it can be left with nothing
  // to undo.
  const auto createTask = Export<CreateTaskFunction>(library.get(), "CreateTaskA");
  if (!addToGameExplorer) {
    setup.resultCode = kResultError;
    return false;
  }
  if (!createTask) return true;  // a library without tasks registers nothing

  const int scope = setup.allUsers ? GameInstallScope::kAllUsers : GameInstallScope::kCurrentUser;
  // Filled in by the registration below; the tasks must come after it because they are attached to
  // this GUID.
  GUID guid = {};
  if (FAILED(addToGameExplorer(ToAnsi(folder + setup.gameExplorerDefinition).c_str(), ToAnsi(folder).c_str(), scope,
                               &guid))) {
    setup.resultCode = kResultError;
    return false;
  }
  CreateTasks(createTask, scope, guid, GameTaskKind::kPlay, setup.gameExplorerPlayTasks, folder);
  CreateTasks(createTask, scope, guid, GameTaskKind::kSupport, setup.gameExplorerSupportTasks, folder);

  // Gives "{GUID}:C:\Game\GameuxInstallHelper.dll" for a game in C:\Game.
  const std::wstring entry = FormatGuidRegistryForm(FromGuid(guid)) + L":" + libraryPath;
  for (const std::wstring& group : setup.productLogGroups)
    AddUndoEntry(setup, group, UndoLetter::kGameExplorer, entry);
  return true;
}

void UnregisterFromGameExplorer(const std::wstring& entryText) {
  // The first colon is the right cut: the GUID contains none, while the path may have one after
  // its drive letter.
  const size_t cut = entryText.find(L':');
  if (cut == std::wstring::npos) return;
  InstanceGuid parsed;
  if (!ParseGuidRegistryForm(entryText.substr(0, cut), parsed)) return;
  Library library(entryText.substr(cut + 1));
  if (!library.get()) return;
  GUID guid = ToGuid(parsed);
  // Each export is optional: a library that lacks one still gets the other call.
  if (const auto remove = Export<GuidFunction>(library.get(), "RemoveFromGameExplorer")) remove(&guid);
  if (const auto removeTasks = Export<GuidFunction>(library.get(), "RemoveTasks")) removeTasks(&guid);
}
