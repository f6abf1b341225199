/*
 * Asks the DirectX setup library for the installed version and runs the DirectX and OpenAL
 * installers. The version check sets installDirectX, which RunDirectXSetup reads in Dialog mode,
 * so the check has to come first. DirectX setup runs inside this process through a loaded library
 * and changes the setup's result code. OpenAL runs as a child process that is waited for, and its
 * outcome only leads to a message. Both installers are looked for in the temp folder first and
 * then on the medium.
 */
#include "prerequisites.h"

#include <windows.h>

#include "folder_macros.h"
#include "installer_data.h"
#include "process_start.h"
#include "setup_owner_window.h"
#include "registry_key_win32.h"
#include "setup_message.h"
#include "setup_service_calls.h"

namespace {

using DirectXSetupGetVersionFunction = INT(WINAPI*)(DWORD* version, DWORD* revision);
using DirectXSetupFunction = INT(WINAPI*)(HWND owner, LPSTR rootPath, DWORD flags);

// A library loaded with its own folder first on the search path (its helpers lie beside it).
HMODULE LoadBesideItself(const std::wstring& path) {
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <class F>
F Export(HMODULE module, const char* name) {
  // Gives null when the library lacks the export, so callers test the result before calling it.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool CanRead(const std::wstring& path) {
  // OPEN_EXISTING keeps the probe from creating the file.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

OpenALOutcome RunAndWait(const std::wstring& program, const std::wstring& arguments) {
  ProcessStart start;
  start.program = program;
  start.arguments = arguments;
  start.account = ProcessAccount::Own;  // an installer of system components: the administrator's token
  ChildProcess process = StartProcess(start);
  OpenALOutcome outcome;
  if (!process.Started()) {
    const DWORD error = process.Error();
    // A missing program gets its own kind because its message differs from that of a failed start.
    outcome.kind = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ? OpenALOutcome::NotFound
                                                                                       : OpenALOutcome::NotStarted;
    return outcome;
  }
  // A crash code such as 0xC0000005 becomes -1073741819 here and ends in the message that shows
  // the number.
  outcome.exitCode = static_cast<int32_t>(process.WaitForExit());
  return outcome;
}

}  // namespace

void CheckInstalledDirectX(CSetupObject& setup) {
  // Set before the library is tried, so a failed load still leaves the switch on, with version and
  // revision 0.
  setup.installDirectX = true;
  setup.directXVersion = 0;
  setup.directXRevision = 0;
  // sourceFolder must end in a backslash, as none is added: "D:\" gives "D:\DirectX\dsetup.dll".
  const HMODULE library = LoadBesideItself(setup.sourceFolder + kDirectXFolder + kDirectXLibrary);
  if (!library) return;
  if (const auto getVersion = Export<DirectXSetupGetVersionFunction>(library, "DirectXSetupGetVersion")) {
    DWORD version = 0, revision = 0;
    if (getVersion(&version, &revision) != 0) {
      setup.directXVersion = version;
      setup.directXRevision = revision;
    }
  }
  FreeLibrary(library);
}

void RunDirectXSetup(CSetupObject& setup) {
  const bool wanted = setup.directXMode == DirectXMode::Silent ||
                      (setup.directXMode == DirectXMode::Dialog && setup.installDirectX);
  if (!wanted) return;
  // Has to precede the temp folder attempt below, which would otherwise miss a library unpacked by
  // this call.
  ExtractEmbeddedBank(setup, kDirectXInstallerBank);
  HMODULE library = nullptr;
  const std::wstring temp = TempFolder();
  if (!temp.empty()) library = LoadBesideItself(temp + L"\\" + kDirectXFolder + kDirectXLibrary);
  if (!library) library = LoadBesideItself(setup.sourceFolder + kDirectXFolder + kDirectXLibrary);
  if (!library) {
    setup.resultCode = kResultDirectXError;
    return;
  }
  const auto directXSetup = Export<DirectXSetupFunction>(library, "DirectXSetupA");
  if (!directXSetup) {
    FreeLibrary(library);
    setup.resultCode = kResultDirectXError;
    return;
  }
  // The DirectX files are always the medium's, whichever copy of the library was loaded.
  std::string root = ToAnsi(setup.sourceFolder + kDirectXFolder);
  // The ANSI entry point takes a writable LPSTR, hence a local string and &root[0] instead of
  // c_str().
  const int result = directXSetup(static_cast<HWND>(SetupOwnerWindow()), &root[0], kDirectXSetupFlags);
  FreeLibrary(library);
  setup.resultCode = ResultAfterDirectXSetup(setup.resultCode, result);
}

void RunOpenALInstaller(CSetupObject& setup) {
  if (!setup.installOpenAL) return;
  ExtractInstallerData(setup);
  std::wstring program;
  const std::wstring temp = TempFolder();
  if (!temp.empty()) program = temp + L"\\" + kOpenALInstaller;
  // Only the temp copy is probed; if the medium's copy is missing too, starting it fails and the
  // NotFound message appears.
  if (program.empty() || !CanRead(program)) program = setup.sourceFolder + kOpenALInstaller;
  const std::wstring message = OpenALOutcomeMessage(setup, RunAndWait(program, kOpenALArguments));
  if (!message.empty()) service_calls::ShowMessage(setup, message, SetupBox::kIconExclamation);
}
