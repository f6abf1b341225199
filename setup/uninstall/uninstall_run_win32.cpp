#include "uninstall_run.h"

#include <windows.h>
#include <shlobj.h>

#include <fstream>

#include "engine_platform.h"
#include "install_journal.h"
#include "install_log.h"
#include "message_automation.h"
#include "registry_data.h"
#include "root_folder.h"
#include "scoped_removal.h"
#include "self_delete.h"
#include "setup_message.h"
#include "setup_strings.h"
#include "system_integration.h"
#include "uninstall_entry.h"
#include "uninstall_plan.h"
#include "uninstall_registry.h"
#include "uninstall_texts.h"
#include "windows_firewall.h"

namespace {

// The shell folders the installer puts links in (both scopes of each).
const int kShortcutFolderIds[] = {CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS, CSIDL_DESKTOPDIRECTORY,
                                  CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_SENDTO};

std::vector<std::wstring> ShortcutFolders() {
  std::vector<std::wstring> folders;
  for (int id : kShortcutFolderIds) {
    wchar_t path[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, path)) && path[0])
      folders.push_back(path);
  }
  return folders;
}

std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (length == 0) return path;
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return path;
  full.resize(written);
  return full;
}

bool ReadLog(const std::wstring& path, UninstallLog& log) {
  std::ifstream in(EnginePath(path), std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<unsigned long long>(size) > kMaxUninstallLogBytes) return false;
  std::string bytes(static_cast<size_t>(size), '\0');
  in.seekg(0);
  in.read(bytes.data(), size);
  return in && ParseUninstallLog(bytes, log);
}

// The name the programs list shows for the group; the key name when it has none.
std::wstring DisplayNameOf(const std::wstring& uninstallKeyName) {
  const std::wstring key = UninstallEntryKey(uninstallKeyName);
  const std::wstring name = key.empty() ? std::wstring() : ReadRegistryText(L"hklm", key, kDisplayNameValue);
  return name.empty() ? uninstallKeyName : name;
}

void Diagnose(const std::wstring& text) { OutputDebugStringW((L"Uninstall: " + text + L"\n").c_str()); }

// `english` stands in for a key that the kit's own table lacks (a text newer than the kit).
int Say(const wchar_t* key, const std::wstring& detail, unsigned flags, const wchar_t* english = nullptr) {
  std::wstring text = english ? LocalizeSetupStringOr(key, english) : LocalizeSetupString(key);
  ReplaceAll(text, L"%1", detail);
  return ShowSetupMessage(text, flags);
}

wchar_t Letter(const std::wstring& entry) {
  const wchar_t c = entry.empty() ? L'\0' : entry[0];
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c;
}

// False when a file or folder was left alone because a link redirects it.
bool Carry(const UninstallStep& step) {
  const std::wstring text = step.entry.substr(2);
  switch (step.action) {
    case StepAction::Undo:
      if (Letter(step.entry) == UndoLetter::kFile || Letter(step.entry) == UndoLetter::kFolder)
        return RemoveWithinScope(step.root, text, Letter(step.entry) == UndoLetter::kFolder) !=
               RemovalOutcome::Redirected;
      UndoEntry(step.entry);
      if (Letter(step.entry) == UndoLetter::kMachineKey) PruneEmptyParents(RegistryArea::Machine, text);
      if (Letter(step.entry) == UndoLetter::kClassesKey) PruneEmptyParents(RegistryArea::Classes, text);
      break;
    case StepAction::UserValue:
      RemoveUserValue(text);
      break;
    case StepAction::Firewall:
      WindowsFirewallRemoveApp(text.c_str());
      break;
    default:
      break;
  }
  return true;
}

}  // namespace

int RunUninstall(const UninstallOptions& options) {
  if (options.finish) return RunSelfDeleteStage(options.waitHandle, options.listHandle);

  const std::wstring program = ProgramPath();
  const std::wstring logPath = FullPath(ResolveLogPath(options.log, program));
  const std::wstring programFolder = FolderOf(program);

  // A "setup.csv" beside the uninstaller wins over the table built into it.
  SetCurrentDirectoryW(programFolder.c_str());
  LoadSetupStrings(LooseSetupTable::Preferred);
  InstallMessageAutomationFromEnvironment();
  std::wstring title = LocalizeSetupString(kUninstallTitleKey);
  SetSetupAppTitleSource(&title);

  // A log at a root would make the whole drive or share the installation.
  if (IsDriveOrShareRoot(FolderOf(logPath))) {
    Diagnose(L"install folder is a root: " + logPath);
    if (!options.silent)
      Say(kUninstallRootFolderKey, logPath, SetupBox::kOk | SetupBox::kIconError, kUninstallRootFolderEnglish);
    return UninstallExit::kNoLog;
  }
  UninstallLog log;
  if (!ReadLog(logPath, log)) {
    Diagnose(L"cannot read " + logPath);
    if (!options.silent) Say(kUninstallNoLogKey, logPath, SetupBox::kOk | SetupBox::kIconError);
    return UninstallExit::kNoLog;
  }
  SetSetupProductName(DisplayNameOf(log.uninstallKeyName));
  ReplaceAll(title, L"%0", SetupProductName());

  if (!options.silent &&
      Say(kUninstallConfirmKey, logPath, SetupBox::kYesNo | SetupBox::kIconQuestion) != SetupBox::kIdYes)
    return UninstallExit::kCancelled;

  UninstallScope scope;
  scope.installFolder = FolderOf(logPath);
  // A Setup killed in the middle of an installation here left its journal: the files it had
  // replaced are put back first (the diagnostic line says so), its backups do not stay behind.
  FinishInterruptedInstallation(scope.installFolder);
  scope.shortcutFolders = ShortcutFolders();
  scope.ownProgram = program;
  scope.ownLog = logPath;
  // The log's registry lines count only as far as its uninstall entry (out of reach of the
  // install folder's users) vouches for them.
  const UninstallEntryRecord entry = ReadUninstallEntry(log.uninstallKeyName);
  scope.keyTrust = KeyTrustOf(entry.exists, entry.command, entry.listsKeys, program);
  scope.ownEntryExists = entry.exists;
  scope.listedKeyLines = entry.keyLines;
  const std::vector<UninstallStep> plan = BuildUninstallPlan(log, scope);

  InstallIntegrationUndoHandlers();
  // Files and folders go only through RemoveWithinScope: the shared undo's path-based removal
  // would follow links.
  SetUndoHandler(UndoLetter::kFile, UndoHandler());
  SetUndoHandler(UndoLetter::kFolder, UndoHandler());
  std::vector<std::wstring> refused;
  std::vector<std::wstring> lastFiles;
  std::vector<std::wstring> folders;
  for (const UninstallStep& step : plan) {
    if (step.action == StepAction::Refuse) {
      Diagnose(L"refused \"" + step.entry + L"\": " + std::wstring(step.reason, step.reason + strlen(step.reason)));
      refused.push_back(step.entry);
      continue;
    }
    if (step.action == StepAction::Deferred) {
      lastFiles.push_back(step.entry.substr(2));
      continue;
    }
    if (!Carry(step)) {
      Diagnose(L"refused \"" + step.entry + L"\": a link leads elsewhere");
      refused.push_back(step.entry);
      continue;
    }
    if (step.action == StepAction::Undo && Letter(step.entry) == UndoLetter::kFolder)
      folders.push_back(step.entry.substr(2));
  }

  if (!options.silent) {
    if (refused.empty()) {
      Say(kUninstallDoneKey, std::wstring(), SetupBox::kOk);
    } else {
      std::wstring list;
      for (size_t i = 0; i < refused.size() && i < kMaxListedRefusals; ++i) list += L"\n" + refused[i];
      if (refused.size() > kMaxListedRefusals) list += L"\n...";
      Say(kUninstallRefusedKey, list, SetupBox::kOk | SetupBox::kIconExclamation);
    }
  }
  // The folders that still hold the program or its log go with them.
  if (!lastFiles.empty()) StartSelfDelete(lastFiles, folders);
  return refused.empty() ? UninstallExit::kDone : UninstallExit::kRefused;
}
