#include "uninstall_plan.h"

#include <algorithm>

#include "install_log_keys.h"
#include "integration_text.h"
#include "root_folder.h"

namespace {

constexpr wchar_t kGameExplorerLibraryFolded[] = L"GAMEUXINSTALLHELPER.DLL";

// The scope's folders folded once per classification; unusable ones are left out.
struct FoldedScope {
  std::wstring install;
  std::vector<std::wstring> shortcuts;
  std::wstring program;
  std::wstring log;

  explicit FoldedScope(const UninstallScope& scope) {
    // A root would make the whole drive or share the installation.
    if (!IsDriveOrShareRoot(scope.installFolder)) FoldFilePath(scope.installFolder, install);
    for (const std::wstring& folder : scope.shortcutFolders) {
      std::wstring folded;
      if (FoldFilePath(folder, folded)) shortcuts.push_back(folded);
    }
    FoldFilePath(scope.ownProgram, program);
    FoldFilePath(scope.ownLog, log);
  }

  bool InInstall(const std::wstring& path) const { return !install.empty() && IsBelow(path, install); }
  // The link folder `path` lies in; empty for none.
  std::wstring ShortcutFolderOf(const std::wstring& path) const {
    for (const std::wstring& folder : shortcuts)
      if (IsBelow(path, folder)) return folder;
    return std::wstring();
  }
  bool InShortcuts(const std::wstring& path) const { return !ShortcutFolderOf(path).empty(); }
  // The folder is a shell folder or lies above one.
  bool HoldsShortcutFolder(const std::wstring& path) const {
    for (const std::wstring& folder : shortcuts)
      if (path == folder || IsBelow(folder, path)) return true;
    return false;
  }
};

UninstallStep Step(const std::wstring& entry, StepAction action, const char* reason = "") {
  UninstallStep step;
  step.entry = entry;
  step.action = action;
  step.reason = reason;
  return step;
}

// A removal below (or, for folders, at or above) the install folder, or below a link folder.
UninstallStep Removal(const std::wstring& entry, const std::wstring& folded, const FoldedScope& scope) {
  UninstallStep step = Step(entry, StepAction::Undo);
  const std::wstring shortcutFolder = scope.ShortcutFolderOf(folded);
  step.root = shortcutFolder.empty() ? scope.install : shortcutFolder;
  return step;
}

wchar_t UpperLetter(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

UninstallStep ClassifyFolder(const std::wstring& entry, const std::wstring& path, const FoldedScope& scope) {
  std::wstring folded;
  if (!FoldFilePath(path, folded)) return Step(entry, StepAction::Refuse, "not a full path");
  // Drive roots, share roots and the shell's own folders (and those above them) are never touched.
  if (IsDriveOrShareRoot(folded) || scope.HoldsShortcutFolder(folded)) return Step(entry, StepAction::Keep);
  // Folders above the install folder were recorded on the way to it; like all folders they go
  // only when empty.
  if (folded == scope.install || scope.InInstall(folded) || scope.InShortcuts(folded) ||
      (!scope.install.empty() && IsBelow(scope.install, folded)))
    return Removal(entry, folded, scope);
  return Step(entry, StepAction::Refuse, "folder outside the installation");
}

UninstallStep ClassifyFile(const std::wstring& entry, const std::wstring& path, const FoldedScope& scope) {
  std::wstring folded;
  if (!FoldFilePath(path, folded)) return Step(entry, StepAction::Refuse, "not a full path");
  if (!scope.InInstall(folded) && !scope.InShortcuts(folded))
    return Step(entry, StepAction::Refuse, "file outside the installation");
  if (folded == scope.program || folded == scope.log) return Step(entry, StepAction::Deferred);
  return Removal(entry, folded, scope);
}

UninstallStep ClassifyGameExplorer(const std::wstring& entry, const std::wstring& text, const FoldedScope& scope) {
  const size_t cut = text.find(L':');
  InstanceGuid guid;
  if (cut == std::wstring::npos || !ParseGuidRegistryForm(text.substr(0, cut), guid))
    return Step(entry, StepAction::Refuse, "malformed game registration");
  // The helper library is loaded and run: only the one the game installed in its own folder.
  std::wstring library;
  if (!FoldFilePath(text.substr(cut + 1), library) || !scope.InInstall(library))
    return Step(entry, StepAction::Refuse, "game registration library outside the installation");
  const size_t name = library.rfind(L'\\');
  if (library.compare(name + 1, std::wstring::npos, kGameExplorerLibraryFolded) != 0)
    return Step(entry, StepAction::Refuse, "not the game registration library");
  return Step(entry, StepAction::Undo);
}

UninstallStep ClassifyFileType(const std::wstring& entry, const std::wstring& text) {
  const size_t cut = text.find(L':');
  if (cut == std::wstring::npos) return Step(entry, StepAction::Refuse, "malformed file type");
  const std::wstring extension = text.substr(0, cut);
  const std::wstring application = text.substr(cut + 1);
  if (extension.size() < 2 || extension[0] != L'.' || extension.find(L'\\') != std::wstring::npos ||
      application.empty() || application.find(L'\\') != std::wstring::npos ||
      !IsInstallerKey(RegistryArea::Classes, extension))
    return Step(entry, StepAction::Refuse, "file type the installer does not write");
  return Step(entry, StepAction::Undo);
}

UninstallStep ClassifyUserValue(const std::wstring& entry, const std::wstring& text) {
  const size_t cut = text.find(L':');
  if (cut == std::wstring::npos || !IsInstallerKey(RegistryArea::User, text.substr(0, cut)))
    return Step(entry, StepAction::Refuse, "user value outside the installer's keys");
  return Step(entry, StepAction::UserValue);
}

// "K:", "C:" and "A:" lines act only as far as the uninstall entry vouches for them.
bool Vouched(const std::wstring& entry, const UninstallScope& scope) {
  switch (scope.keyTrust) {
    case KeyTrust::Listed:
      return std::find(scope.listedKeyLines.begin(), scope.listedKeyLines.end(), entry) != scope.listedKeyLines.end();
    case KeyTrust::Legacy:
      return true;
    default:
      return false;
  }
}

}  // namespace

UninstallStep ClassifyEntry(const std::wstring& entry, const UninstallScope& scope) {
  if (entry.size() < 3 || entry[1] != L':') return Step(entry, StepAction::Refuse, "not an undo entry");
  const FoldedScope folded(scope);
  const std::wstring text = entry.substr(2);
  if (IsRegistryUndoLine(entry) && !Vouched(entry, scope))
    return Step(entry, StepAction::Refuse, "registry line the uninstall entry does not vouch for");
  switch (UpperLetter(entry[0])) {
    case L'D':
      return ClassifyFolder(entry, text, folded);
    case L'F':
      return ClassifyFile(entry, text, folded);
    case L'K':
      return IsInstallerKey(RegistryArea::Machine, text) ? Step(entry, StepAction::Undo)
                                                         : Step(entry, StepAction::Refuse, "machine key outside the installer's keys");
    case L'C':
      return IsInstallerKey(RegistryArea::Classes, text) ? Step(entry, StepAction::Undo)
                                                         : Step(entry, StepAction::Refuse, "class key the installer does not write");
    case L'U':
      return ClassifyUserValue(entry, text);
    case L'A':
      return ClassifyFileType(entry, text);
    case L'G':
      return ClassifyGameExplorer(entry, text, folded);
    case L'W': {
      std::wstring program;
      if (!FoldFilePath(text, program) || !folded.InInstall(program))
        return Step(entry, StepAction::Refuse, "firewall program outside the installation");
      return Step(entry, StepAction::Firewall);
    }
    default:  // P, Q and letters without a removal action
      return Step(entry, StepAction::Keep);
  }
}

std::vector<UninstallStep> BuildUninstallPlan(const UninstallLog& log, const UninstallScope& scope) {
  const std::wstring ownEntryKey = UninstallEntryKey(log.uninstallKeyName);
  std::wstring ownEntryFolded;
  if (!ownEntryKey.empty()) FoldKeyPath(ownEntryKey, ownEntryFolded);

  std::vector<UninstallStep> plan;
  // Added when the log lacks it, as long as the entry vouches for the log at all.
  // An entry that is not there is nothing to remove, not a refusal.
  UninstallStep ownEntry = !scope.ownEntryExists ? Step(L"K:" + ownEntryKey, StepAction::Keep)
                           : scope.keyTrust == KeyTrust::None
                               ? Step(L"K:" + ownEntryKey, StepAction::Refuse, "uninstall entry of another program")
                               : Step(L"K:" + ownEntryKey, StepAction::Undo);
  for (auto entry = log.entries.rbegin(); entry != log.entries.rend(); ++entry) {
    UninstallStep step = ClassifyEntry(*entry, scope);
    std::wstring key;
    if (!ownEntryFolded.empty() && entry->size() > 2 && UpperLetter((*entry)[0]) == L'K' && (*entry)[1] == L':' &&
        FoldKeyPath(entry->substr(2), key) && key == ownEntryFolded) {
      ownEntry = step;  // moved to the end
      continue;
    }
    plan.push_back(step);
  }
  if (!ownEntryKey.empty()) plan.push_back(ownEntry);
  return plan;
}
