// What an unattended run adds to the flow: the kit folder beside Setup.exe, the run log, the
// messages answered without a user, one run per product at a time and the /DIR folder.
#include <windows.h>

#include "data_module.h"
#include "install_folder_switch.h"
#include "setup_app.h"
#include "setup_exit_code.h"
#include "setup_message.h"
#include "setup_run_log.h"
#include "setup_strings.h"

namespace {

bool FileExists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Whether a folder holds a kit: its script, its string table or its first volume.
bool HoldsKit(const std::wstring& folder) {
  for (const wchar_t* name : {L"setup.dat", L"setup.csv", L"setup01.bin"}) {
    if (FileExists(folder + L"\\" + name)) return true;
  }
  return false;
}

std::wstring FullPath(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
  return (length > 0 && length < MAX_PATH * 4) ? std::wstring(buffer, length) : path;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring CurrentFolder() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
  return (length > 0 && length < MAX_PATH) ? std::wstring(buffer, length) : std::wstring();
}

std::wstring DatedLogInTemp() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  SYSTEMTIME now;
  GetLocalTime(&now);
  const std::wstring name = DatedSetupRunLogName(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
  return (length > 0 && length <= MAX_PATH) ? std::wstring(temp, length) + name : name;
}

const wchar_t* QuietName(SetupQuietMode quiet) {
  switch (quiet) {
    case SetupQuietMode::Silent: return L"silent";
    case SetupQuietMode::VerySilent: return L"very silent";
    case SetupQuietMode::Interactive: break;
  }
  return L"interactive";
}

// A missing folder can be made when its nearest existing ancestor is a folder (not a file, and
// not a drive or share that is absent).
bool FolderCanBeCreated(std::wstring folder) {
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  while (!folder.empty()) {
    const DWORD attributes = GetFileAttributesW((folder + L"\\").c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (FileExists(folder)) return false;
    const std::wstring parent = FolderOf(folder);
    if (parent == folder) break;
    folder = parent;
  }
  return false;
}

}  // namespace

void CQorSetupApp::MoveToKitFolder() {
  // Started from elsewhere (a package manager, a shortcut, a prompt in another folder): the kit
  // is the one beside the named data module, or else beside Setup.exe.
  if (HoldsKit(CurrentFolder())) return;
  std::wstring kitFolder;
  if (!setup_.dataModulePath.empty()) {
    setup_.dataModulePath = FullPath(setup_.dataModulePath);  // still found after the move
    kitFolder = FolderOf(setup_.dataModulePath);
  } else {
    wchar_t program[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
    if (length > 0 && length < MAX_PATH * 4) kitFolder = FolderOf(std::wstring(program, length));
  }
  if (!kitFolder.empty() && IsFolder(kitFolder)) SetCurrentDirectoryW(kitFolder.c_str());
}

bool CQorSetupApp::StartRun() {
  if (commandLine_.logRequested) {
    const std::wstring path = commandLine_.logPath.empty() ? DatedLogInTemp() : commandLine_.logPath;
    if (!OpenSetupRunLog(path)) {
      AnswerMessagesUnattended();
      std::wstring text = LocalizeSetupStringOr(L"SETUP_STR_LOG_FAILED", L"The log file \"%1\" cannot be written.");
      ReplaceAll(text, L"%1", path);
      ShowSetupMessage(text, SetupBox::kIconError);
      exitCode_ = SetupExit::kFailed;
      return false;
    }
  }
  SetupRunLogLine(L"Setup started: " + std::wstring(GetCommandLineW()));
  SetupRunLogLine(std::wstring(L"options: ") + QuietName(commandLine_.quiet) +
                  (commandLine_.installFolderGiven ? L", folder \"" + commandLine_.installFolder + L"\"" : L"") +
                  (commandLine_.noRestart ? L", no restart" : L"") +
                  (commandLine_.languagePrimary ? L", language " + std::to_wstring(commandLine_.languagePrimary) : L"") +
                  (commandLine_.suppressMessageBoxes ? L", message boxes suppressed" : L"") +
                  (setup_.dataModulePath.empty() ? L"" : L", data module \"" + setup_.dataModulePath + L"\""));
  SetupRunLogLine(L"kit folder: " + CurrentFolder());
  AnswerMessagesUnattended();

  if (!commandLine_.valid) {
    std::wstring text = LocalizeSetupStringOr(L"SETUP_STR_BAD_COMMAND_LINE", L"The command line is not valid: %1");
    ReplaceAll(text, L"%1", commandLine_.invalidArgument);
    ShowSetupMessage(text + L"\n\n" + SetupCommandLineHelp(), SetupBox::kIconError);
    exitCode_ = SetupExit::kBadCommandLine;
    LogResult();
    return false;
  }
  if (commandLine_.showHelp) {
    ShowSetupMessage(SetupCommandLineHelp(), SetupBox::kOk);
    exitCode_ = SetupExit::kInstalled;
    return false;
  }
  return true;
}

void CQorSetupApp::AnswerMessagesUnattended() {
  if (messagesWrapped_ || !(Unattended() || commandLine_.logRequested)) return;
  messagesWrapped_ = true;
  // /VERYSILENT shows nothing; /SILENT shows messages unless /SUPPRESSMSGBOXES. Every message goes
  // to the log with its answer. An answerer already in place (automation) keeps answering.
  const bool answerAlone = commandLine_.quiet == SetupQuietMode::VerySilent ||
                           (commandLine_.quiet == SetupQuietMode::Silent && commandLine_.suppressMessageBoxes);
  SetupMessageHandler previous = SetSetupMessageHandler({});
  previousMessageHandler_ = previous;
  SetSetupMessageHandler([previous, answerAlone](const SetupMessage& message) {
    const int answer = previous      ? previous(message)
                       : answerAlone ? DefaultSetupMessageAnswer(message.flags)
                                     : ShowPlatformMessageBox(message);
    SetupRunLogLine(L"message: " + message.text + L" (answer " + std::to_wstring(answer) + L")");
    return answer;
  });
}

bool CQorSetupApp::ClaimProductRun() {
  // One run per product on the machine: the mutex lives in the global namespace, named after the
  // product's registry key, and is held until the process ends.
  std::wstring name = L"Global\\QorSetup.";
  for (wchar_t c : setup_.productRegistryKey) name.push_back(c == L'\\' ? L'/' : static_cast<wchar_t>(towlower(c)));
  if (name.size() > MAX_PATH) name.resize(MAX_PATH);
  HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
  const DWORD error = GetLastError();
  if (mutex && error != ERROR_ALREADY_EXISTS) {
    productRunMutex_ = mutex;
    return true;
  }
  if (mutex) CloseHandle(mutex);
  SetupRunLogLine(L"another installation of this product is running");
  ShowSetupMessage(LocalizeSetupStringOr(L"SETUP_STR_ALREADY_RUNNING",
                                         L"Another installation of %0 is running. Please wait until it has finished."),
                   SetupBox::kIconExclamation);
  return false;
}

bool CQorSetupApp::ApplyInstallFolderSwitch() {
  const std::wstring& folder = commandLine_.installFolder;
  InstallFolderProblem problem = CheckInstallFolderSwitch(folder);
  if (problem == InstallFolderProblem::None && !FolderCanBeCreated(folder)) problem = InstallFolderProblem::CannotCreate;
  if (problem == InstallFolderProblem::None) {
    setup_.installFolder = folder;
    while (setup_.installFolder.size() > 3 && setup_.installFolder.back() == L'\\') setup_.installFolder.pop_back();
    SetupRunLogLine(L"install folder: " + setup_.installFolder);
    return true;
  }
  std::wstring text = LocalizeSetupStringOr(InstallFolderProblemKey(problem), InstallFolderProblemEnglish(problem));
  ReplaceAll(text, L"%1", folder);
  ShowSetupMessage(text, SetupBox::kIconError);
  return false;
}

void CQorSetupApp::LogResult() {
  const int code = exitCode_ >= 0 ? exitCode_ : SetupExitCodeOf(setup_.resultCode, restartStarted_);
  SetupRunLogLine(L"result " + std::to_wstring(setup_.resultCode) + L", exit code " + std::to_wstring(code));
}
