// A group's uninstall entry as far as the uninstaller trusts it: the installer records there the
// registry lines of the group's log once the log is written (install_log_keys.h), and the
// uninstaller reads them back with the entry's command.
#pragma once

#include <string>
#include <vector>

#include "setup_object.h"

struct UninstallEntryRecord {
  bool exists = false;
  std::wstring command;               // "UninstallString"
  bool listsKeys = false;             // the entry holds the log's registry lines
  std::vector<std::wstring> keyLines;
};

#ifdef _WIN32
// Writes the group's registry lines into its existing uninstall entry (never creates one).
void RecordInstallLogKeys(const CSetupLogFileItem& group);

// The uninstall entry named by a log's first line; `exists` false when the name is unusable or
// no such entry is there.
UninstallEntryRecord ReadUninstallEntry(const std::wstring& uninstallKeyName);
#endif
