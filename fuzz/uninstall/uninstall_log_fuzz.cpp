// Any bytes as an install log: parsing, classifying every line and ordering the removal must
// never crash, and no "F:" line outside the install and link folders may come out as an action.
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <string>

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
  for (const UninstallStep& step : BuildUninstallPlan(log, scope)) {
    if (step.action != StepAction::Undo || step.entry.size() < 2 || step.entry.compare(0, 2, L"F:") != 0) continue;
    std::wstring folded;
    if (!FoldFilePath(step.entry.substr(2), folded) || !(IsBelow(folded, install) || IsBelow(folded, desktop)))
      std::abort();  // a file outside the installation would be deleted
  }
  return 0;
}
