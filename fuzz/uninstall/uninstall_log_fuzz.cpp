// Any bytes as an install log: parsing, classifying every line and ordering the removal must
// never crash, no "F:" line outside the install and link folders may come out as an action, and
// without a vouching uninstall entry no registry line may.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>

#include "install_log_keys.h"
#include "root_folder.h"
#include "uninstall_log.h"
#include "uninstall_plan.h"
#include "uninstall_scope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UninstallLog log;
  if (!ParseUninstallLog(std::string(reinterpret_cast<const char*>(data), size), log)) return 0;
  UninstallScope scope;
  scope.installFolder = L"C:\\Games\\Lantern Keep";
  scope.shortcutFolders = {L"C:\\users\\player\\Desktop"};
  scope.ownProgram = L"C:\\Games\\Lantern Keep\\Uninstall.exe";
  scope.ownLog = L"C:\\Games\\Lantern Keep\\Uninstall.log";
  std::wstring install, desktop;
  FoldFilePath(scope.installFolder, install);
  FoldFilePath(scope.shortcutFolders[0], desktop);
  for (const std::wstring& entry : log.entries) {
    std::wstring expected;
    if (entry.size() > 2) ExpectedFinalPath(scope.installFolder, L"D:\\Real\\Lantern Keep", entry.substr(2), expected);
    IsDriveOrShareRoot(entry);
  }
  for (const UninstallStep& step : BuildUninstallPlan(log, scope))
    if (step.action == StepAction::Undo && IsRegistryUndoLine(step.entry)) std::abort();  // not vouched for
  scope.keyTrust = KeyTrust::Listed;
  scope.listedKeyLines = RegistryUndoLines(log.entries);
  for (const UninstallStep& step : BuildUninstallPlan(log, scope)) {
    if (step.action != StepAction::Undo || step.entry.size() < 2 || step.entry.compare(0, 2, L"F:") != 0) continue;
    std::wstring folded;
    if (!FoldFilePath(step.entry.substr(2), folded) || !(IsBelow(folded, install) || IsBelow(folded, desktop)))
      std::abort();  // a file outside the installation would be deleted
  }
  return 0;
}
