/*
 * Picks out the undo entries whose letter is K, C or A in either case, keeping their order and any
 * duplicates. Entries under three characters, such as a bare "K:", do not match.
 */
#include "install_log_keys.h"

#include "install_log.h"

bool IsRegistryUndoLine(const std::wstring& entry) {
  if (entry.size() < 3 || entry[1] != L':') return false;
  const wchar_t letter = (entry[0] >= L'a' && entry[0] <= L'z') ? static_cast<wchar_t>(entry[0] - 32) : entry[0];
  return letter == UndoLetter::kMachineKey || letter == UndoLetter::kClassesKey ||
         letter == UndoLetter::kExtendedFileType;
}

std::vector<std::wstring> RegistryUndoLines(const std::vector<std::wstring>& entries) {
  std::vector<std::wstring> lines;
  for (const std::wstring& entry : entries)
    if (IsRegistryUndoLine(entry)) lines.push_back(entry);
  return lines;
}
