#include "self_delete.h"

#include <windows.h>

#include <fstream>
#include <iterator>

#include "engine_platform.h"
#include "install_log.h"
#include "process_start.h"
#include "uninstall_log.h"

namespace {

constexpr wchar_t kCopyPrefix[] = L"uninst-";
constexpr wchar_t kListSuffix[] = L".txt";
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

bool WriteList(const std::wstring& listPath, const std::vector<std::wstring>& files,
               const std::vector<std::wstring>& folders) {
  std::string text = std::string(kListHeader) + "\r\n";
  for (const std::wstring& file : files) text += EngineUtf8(L"F:" + file) + "\r\n";
  for (const std::wstring& folder : folders) text += EngineUtf8(L"D:" + folder) + "\r\n";
  std::ofstream out(EnginePath(listPath), std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool StartSelfDelete(const std::vector<std::wstring>& files, const std::vector<std::wstring>& folders) {
  const std::wstring program = ThisProgram();
  const std::wstring temp = EngineTempPath();
  if (program.empty() || temp.empty()) {
    FallBackToRestart(files, folders);
    return false;
  }
  const std::wstring copy = temp + kCopyPrefix + std::to_wstring(GetCurrentProcessId()) + L"-" +
                            std::to_wstring(GetTickCount()) + L".exe";
  const std::wstring list = copy + kListSuffix;
  HANDLE self = nullptr;
  bool started = false;
  if (CopyFileW(program.c_str(), copy.c_str(), FALSE) && WriteList(list, files, folders) &&
      DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0)) {
    ProcessStart start;
    start.program = copy;
    start.arguments =
        L"/finish " + std::to_wstring(static_cast<unsigned long long>(reinterpret_cast<ULONG_PTR>(self)));
    start.folder = temp;
    start.creationFlags = CREATE_NO_WINDOW;
    start.inheritHandles = true;  // the wait handle above
    started = StartProcess(start).Started();
  }
  if (self) CloseHandle(self);
  if (!started) {
    DeleteFileW(list.c_str());
    DeleteFileW(copy.c_str());
    FallBackToRestart(files, folders);
  }
  return started;
}

int RunSelfDeleteStage(unsigned long long waitHandle) {
  const HANDLE firstStage = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(waitHandle));
  if (firstStage) {
    WaitForSingleObject(firstStage, kWaitForFirstStageMs);
    CloseHandle(firstStage);
  }
  // The list sits beside this copy: a "/finish" run elsewhere finds nothing to do.
  const std::wstring program = ThisProgram();
  const std::wstring listPath = program + kListSuffix;
  std::ifstream in(EnginePath(listPath), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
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
  }
  DeleteFileW(listPath.c_str());
  MarkForRestart(program);
  return 0;
}
