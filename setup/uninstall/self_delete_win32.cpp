#include "self_delete.h"

#include <windows.h>

#include "engine_platform.h"
#include "install_log.h"
#include "private_folder.h"
#include "process_start.h"
#include "safe_delete.h"
#include "uninstall_log.h"

namespace {

constexpr wchar_t kCopyFolderPrefix[] = L"Uninstall-";
constexpr wchar_t kCopyName[] = L"Uninstall.exe";
constexpr char kListHeader[] = "self-delete";
// How long the second stage waits for the first to end, and for a file to come free.
constexpr DWORD kWaitForFirstStageMs = 60000;
constexpr int kDeleteAttempts = 100;
constexpr DWORD kDeleteRetryMs = 100;

void MarkForRestart(const std::wstring& path) {
  MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void FallBackToRestart(const std::vector<std::wstring>& files, const std::vector<std::wstring>& folders) {
  for (const std::wstring& file : files) MarkForRestart(file);
  for (const std::wstring& folder : folders) MarkForRestart(folder);  // only empty folders go then
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string ListText(const std::vector<std::wstring>& files, const std::vector<std::wstring>& folders) {
  std::string text = std::string(kListHeader) + "\r\n";
  for (const std::wstring& file : files) text += EngineUtf8(L"F:" + file) + "\r\n";
  for (const std::wstring& folder : folders) text += EngineUtf8(L"D:" + folder) + "\r\n";
  return text;
}

// The list in a section of the paging file with no name: no file anybody could change, and only
// a process that is handed the handle can open it. Returns a read-only, inheritable handle; the
// text is followed by at least one zero byte.
HANDLE ListSection(const std::string& text) {
  const unsigned long long size = text.size() + 1;
  const HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                            static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), nullptr);
  if (!section) return nullptr;
  HANDLE readOnly = nullptr;
  if (void* view = MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0)) {
    CopyMemory(view, text.data(), text.size());  // a new section is zero-filled
    UnmapViewOfFile(view);
    DuplicateHandle(GetCurrentProcess(), section, GetCurrentProcess(), &readOnly, FILE_MAP_READ, TRUE, 0);
  }
  CloseHandle(section);
  return readOnly;
}

// The list's text from the inherited section: up to the first zero byte. Empty when the handle is
// no such section.
std::string ReadListSection(HANDLE section) {
  const void* view = section ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : nullptr;
  if (!view) return std::string();
  MEMORY_BASIC_INFORMATION region = {};
  const size_t size = VirtualQuery(view, &region, sizeof region) ? region.RegionSize : 0;
  const char* bytes = static_cast<const char*>(view);
  size_t length = 0;
  while (length < size && bytes[length]) ++length;
  std::string text(bytes, length);
  UnmapViewOfFile(view);
  return text;
}

ULONG_PTR HandleValue(HANDLE handle) { return reinterpret_cast<ULONG_PTR>(handle); }

// Starts `copy` as the second stage, with the two handles inherited; its current folder is the
// copy's own, so nothing else is on its search path.
bool StartCopy(const std::wstring& copy, const std::wstring& folder, HANDLE self, HANDLE list) {
  ProcessStart start;
  start.program = copy;
  start.arguments = L"/finish " + std::to_wstring(HandleValue(self)) + L" " + std::to_wstring(HandleValue(list));
  start.folder = folder;
  start.creationFlags = CREATE_NO_WINDOW;
  start.inheritHandles = true;  // the wait handle and the list section
  return StartProcess(start).Started();
}

}  // namespace

bool StartSelfDelete(const std::vector<std::wstring>& files, const std::vector<std::wstring>& folders) {
  const std::wstring program = ThisProgram();
  const std::wstring temp = EngineTempPath();
  const std::filesystem::path folder =
      program.empty() || temp.empty() ? std::filesystem::path() : CreatePrivateFolder(temp, kCopyFolderPrefix);
  if (folder.empty()) {
    FallBackToRestart(files, folders);
    return false;
  }
  const std::wstring copy = (folder / kCopyName).wstring();
  const bool copied = CopyFileW(program.c_str(), copy.c_str(), TRUE) != FALSE;
  const HANDLE list = copied ? ListSection(ListText(files, folders)) : nullptr;
  HANDLE self = nullptr;
  const bool started =
      list &&
      DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0) &&
      StartCopy(copy, folder.wstring(), self, list);
  if (self) CloseHandle(self);
  if (list) CloseHandle(list);
  if (!started) {
    DeleteTreeNoFollow(folder);
    FallBackToRestart(files, folders);
  }
  return started;
}

int RunSelfDeleteStage(unsigned long long waitHandle, unsigned long long listHandle) {
  const HANDLE firstStage = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(waitHandle));
  if (firstStage) {
    WaitForSingleObject(firstStage, kWaitForFirstStageMs);
    CloseHandle(firstStage);
  }
  // The list comes only through the section the first stage handed down: a "/finish" run
  // without one finds nothing to do.
  const HANDLE section = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(listHandle));
  const std::string bytes = ReadListSection(section);
  if (section) CloseHandle(section);
  UninstallLog list;
  if (ParseUninstallLog(bytes, list) && list.uninstallKeyName == L"self-delete") {
    for (const std::wstring& entry : list.entries) {
      if (entry.compare(0, 2, L"F:") != 0) continue;
      const std::wstring path = entry.substr(2);
      for (int attempt = 0; attempt < kDeleteAttempts && EngineFileExists(path); ++attempt) {
        UndoEntry(entry);
        if (EngineFileExists(path)) Sleep(kDeleteRetryMs);
      }
      if (EngineFileExists(path)) MarkForRestart(path);
    }
    for (const std::wstring& entry : list.entries)
      if (entry.compare(0, 2, L"D:") == 0) UndoEntry(entry);
    // The copy and then its folder go at the next restart (in that order, so the folder is empty).
    const std::wstring program = ThisProgram();
    MarkForRestart(program);
    const size_t cut = program.find_last_of(L'\\');
    if (cut != std::wstring::npos) MarkForRestart(program.substr(0, cut));
  }
  return 0;
}
