// The order in which the uninstaller works through one log, and what it does with each line.
#pragma once

#include <string>
#include <vector>

#include "uninstall_log.h"
#include "uninstall_scope.h"

enum class StepAction {
  Undo,       // the shared undo of the entry (files, folders, keys, file types, Game Explorer)
  UserValue,  // "U:": the value under HKEY_CURRENT_USER goes
  Firewall,   // "W:": the program's firewall exception goes
  Deferred,   // the uninstaller's own program or log: removed by the self-delete at the very end
  Keep,       // a letter without removal action ("P:", "Q:", unknown letters)
  Refuse,     // names something outside the installation: skipped and reported
};

struct UninstallStep {
  std::wstring entry;
  StepAction action = StepAction::Keep;
  const char* reason = "";  // why a line was refused (diagnostic log only)
  std::wstring root;        // "F:"/"D:": the folder the path was allowed by (install or link folder), folded
};

// Newest entry first; the group's own uninstall entry comes last (so that an interrupted removal
// can be run again from the programs list), added when the log lacks it.
std::vector<UninstallStep> BuildUninstallPlan(const UninstallLog& log, const UninstallScope& scope);

// What one line does under the scope (without the reordering of the plan).
UninstallStep ClassifyEntry(const std::wstring& entry, const UninstallScope& scope);
