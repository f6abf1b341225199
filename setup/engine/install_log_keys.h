// The registry lines of an install log that its uninstall entry vouches for. A log lies in the
// install folder, which its users may be able to write; the uninstall entry lies under
// HKEY_LOCAL_MACHINE, which only administrators can. So when a group's log is written, its "K:",
// "C:" and "A:" lines are copied into its uninstall entry, and the uninstaller acts on such a line
// only when the entry lists it.
#pragma once

#include <string>
#include <vector>

// The uninstall entry's value (REG_MULTI_SZ) that lists the lines.
constexpr wchar_t kInstallLogKeysValue[] = L"InstallLogKeys";

// "K:", "C:" or "A:" (the letter in any case).
bool IsRegistryUndoLine(const std::wstring& entry);

// The registry lines among `entries`, in their order.
std::vector<std::wstring> RegistryUndoLines(const std::vector<std::wstring>& entries);
