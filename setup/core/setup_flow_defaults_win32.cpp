// The real services behind the application flow's seams.
#include <windows.h>

#include <cwchar>

#include "folder_macros.h"
#include "safe_delete.h"
#include "process_start.h"
#include "script_reader.h"
#include "setup_app.h"

namespace {

// A console program opens no console window, and the child starts with the system's default error
// mode instead of the installer's.
constexpr DWORD kFinalActionProcessFlags = CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS;
constexpr DWORD kExitPollMs = 100;

// The result only says whether the process started: the program's exit code is not passed on, and
// without `wait` the call returns while it may still be running.
bool StartFinalActionProcess(const SetupProcessLaunch& launch) {
  ProcessStart start;
  start.program = launch.program;
  start.arguments = launch.arguments;
  start.folder = launch.currentFolder;
  start.creationFlags = kFinalActionProcessFlags;
  start.account = ProcessAccount::SignedInUser;
  const ChildProcess process = StartProcess(start);
  if (!process.Started()) return false;
  if (launch.wait) {
    while (process.Running()) Sleep(kExitPollMs);
  }
  return true;
}

void ShellOpen(const std::wstring& file, const std::wstring& folder) { OpenWithShell(file, L"", folder); }

// A folder, or a path whose attributes cannot be read, counts as no file.
bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Opening the key is the test, so a key that refuses read access counts as missing too.
bool ProductKeyExists(const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

using DirectXSetupGetVersionFunction = int(WINAPI*)(DWORD* version, DWORD* revision);

// Each failure leaves the configuration's version numbers as they were, 0.0 by default. The source
// folder already ends in a backslash, so "D:\" gives "D:\DirectX\dsetup.dll".
void ReadDirectXVersion(CSetupObject& setup) {
  const std::wstring library = setup.sourceFolder + L"DirectX" + L"\\dsetup.dll";
  HMODULE module = LoadLibraryW(library.c_str());
  if (!module) return;
  auto getVersion = reinterpret_cast<DirectXSetupGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "DirectXSetupGetVersion")));
  DWORD version = 0, revision = 0;
  // Non-zero means success here, and both numbers are stored together or not at all.
  if (getVersion && getVersion(&version, &revision) != 0) {
    setup.directXVersion = version;
    setup.directXRevision = revision;
  }
  FreeLibrary(module);
}

}  // namespace

bool RequestWindowsRestart() {
  // Windows refuses the restart unless the caller's token holds the shutdown privilege enabled.
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    }
    CloseHandle(token);
  }
  // True means that Windows accepted the request, not that the restart is complete. If the
  // privilege could not be enabled, the refusal shows up here as false.
  return ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_FLAG_PLANNED) != FALSE;
}

// Hooks not assigned here, such as runWizard and rollback, stay empty, so their neutral behaviour
// applies until a caller fills them in.
SetupFlowHooks DefaultSetupFlowHooks() {
  SetupFlowHooks hooks;
  hooks.canInstallForMachine = [] { return CanInstallForMachine(); };
  hooks.readSetupScript = [](CSetupObject& setup) { return ReadSetupScript(setup); };
  hooks.applySetupScript = [](CSetupObject& setup) { return ApplySetupScript(setup); };
  hooks.readDirectXVersion = ReadDirectXVersion;
  hooks.startProcess = StartFinalActionProcess;
  hooks.shellOpen = ShellOpen;
  hooks.requestRestart = [] { RequestWindowsRestart(); };
  hooks.fileExists = FileExists;
  hooks.productKeyExists = ProductKeyExists;
  hooks.deleteFile = [](const std::wstring& path) { DeleteFileNoFollow(path); };
  hooks.removeFolder = [](const std::wstring& path) { RemoveEmptyFolderNoFollow(path); };
  return hooks;
}
