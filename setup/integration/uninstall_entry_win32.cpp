/*
 * Stores the registry lines of an install log in the group's uninstall entry under
 * HKEY_LOCAL_MACHINE and reads them back. Writing filters the log's entries and joins them into
 * one REG_MULTI_SZ value; reading splits that value again and fetches the uninstall command too.
 * Both directions build the key path with EntryPath, so they refuse the same names.
 */
#include "uninstall_entry.h"

#include "install_log_keys.h"
#include "registry_data.h"
#include "registry_key_win32.h"

namespace {

// The entry's path; empty for a name that would address another key.
std::wstring EntryPath(const std::wstring& keyName) {
  if (keyName.empty() || keyName.find(L'\\') != std::wstring::npos) return std::wstring();
  return kUninstallKeyBase + keyName;
}

// REG_MULTI_SZ: each line ended by a NUL, the list by one more.
std::wstring JoinMultiString(const std::vector<std::wstring>& lines) {
  std::wstring data;
  for (const std::wstring& line : lines) {
    // An empty line would look like the end of the list and an embedded NUL would split a line in
    // two, so both are left out.
    if (line.empty() || line.find(L'\0') != std::wstring::npos) continue;
    data += line;
    data += L'\0';
  }
  // "A" and "BC" become A NUL B C NUL NUL, six characters; an empty list is a single NUL.
  data += L'\0';
  return data;
}

std::vector<std::wstring> SplitMultiString(const std::wstring& data) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find(L'\0', start);
    if (end == std::wstring::npos) end = data.size();
    // Empty pieces are dropped, which also swallows the closing NUL.
    if (end > start) lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool ReadMultiString(HKEY key, const wchar_t* name, std::vector<std::wstring>& lines) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_MULTI_SZ)
    return false;
  // The spare character also covers an odd byte count: 7 bytes give 3 + 1 characters, a buffer of
  // 8 bytes.
  std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
  DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return false;
  data.resize(size / sizeof(wchar_t));
  lines = SplitMultiString(data);
  return true;
}

}  // namespace

void RecordInstallLogKeys(const CSetupLogFileItem& group) {
  const std::wstring path = EntryPath(group.uninstallKeyName);
  HKEY key = nullptr;
  if (path.empty() || RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  const std::wstring data = JoinMultiString(RegistryUndoLines(group.entries));
  RegSetValueExW(key, kInstallLogKeysValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                 static_cast<DWORD>(data.size() * sizeof(wchar_t)));
  RegCloseKey(key);
}

UninstallEntryRecord ReadUninstallEntry(const std::wstring& uninstallKeyName) {
  UninstallEntryRecord record;
  const std::wstring path = EntryPath(uninstallKeyName);
  RegKey key;
  if (path.empty() || !key.Open(HKEY_LOCAL_MACHINE, path)) return record;
  record.exists = true;
  key.ReadString(kUninstallStringValue, record.command);
  // An entry holding an empty list still sets listsKeys, which tells it apart from an entry
  // without the value.
  record.listsKeys = ReadMultiString(key.get(), kInstallLogKeysValue, record.keyLines);
  return record;
}
