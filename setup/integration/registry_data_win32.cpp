#include "registry_data.h"

#include <algorithm>

#include "file_types.h"
#include "folder_macros.h"
#include "install_log.h"
#include "integration_text.h"
#include "process_start.h"
#include "registry_key_win32.h"
#include "registry_snapshot.h"
#include "script_file.h"
#include "script_text.h"
#include "text_encoding.h"
#include "uninstall_entry.h"

namespace {

void RecordForGroups(CSetupObject& setup, const StringList& groups, wchar_t letter, const std::wstring& text) {
  for (const std::wstring& group : groups) AddUndoEntry(setup, group, letter, text);
}

// Whether `key` is `base` or lies below it (registry paths compare without regard to case).
bool IsAtOrBelow(const std::wstring& key, const std::wstring& base) {
  if (base.empty() || key.size() < base.size()) return false;
  if (!EqualsNoCase(key.substr(0, base.size()), base)) return false;
  return key.size() == base.size() || key[base.size()] == L'\\';
}

// The "K:" keys of the product's earlier installation: its logs are still in the install folder
// (step 50 rewrites them). A key an earlier run created is the product's though it exists now,
// and must stay in the rewritten logs. A log's line counts only when the group's uninstall entry
// lists it (entries of older installers list nothing and are taken as they are).
std::vector<std::wstring> KeysRecordedBefore(const CSetupObject& setup) {
  std::vector<std::wstring> keys;
  const std::wstring folder = WithTrailingBackslash(setup.installFolder);
  const std::wstring prefix = std::wstring(1, UndoLetter::kMachineKey) + L":";
  for (const std::unique_ptr<CSetupLogFileItem>& group : setup.logGroups) {
    std::string bytes;
    if (group->name.empty() || !ReadScriptFile(folder + group->name, bytes)) continue;
    const UninstallEntryRecord entry = ReadUninstallEntry(group->uninstallKeyName);
    const auto listed = [&](const std::wstring& line) {
      return !entry.listsKeys || std::find(entry.keyLines.begin(), entry.keyLines.end(), line) != entry.keyLines.end();
    };
    const std::wstring text = Utf8ToWide(bytes);
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find(L'\n', start);
      if (end == std::wstring::npos) end = text.size();
      std::wstring line = text.substr(start, end - start);
      if (!line.empty() && line.back() == L'\r') line.pop_back();
      if (line.compare(0, prefix.size(), prefix) == 0 && listed(line)) keys.push_back(line.substr(prefix.size()));
      start = end + 1;
    }
  }
  return keys;
}

bool AnyEqualsNoCase(const std::vector<std::wstring>& keys, const std::wstring& key) {
  for (const std::wstring& k : keys)
    if (EqualsNoCase(k, key)) return true;
  return false;
}

void WriteUninstallEntries(CSetupObject& setup) {
  const std::wstring folder = WithTrailingBackslash(setup.installFolder);
  for (const std::unique_ptr<CSetupLogFileItem>& group : setup.logGroups) {
    // Without a key name the values would land on the list of all installed programs.
    if (group->uninstallKeyName.empty()) continue;
    const std::wstring path = kUninstallKeyBase + group->uninstallKeyName;
    RememberKeyForRollback(setup, HKEY_LOCAL_MACHINE, path);
    RegKey key;
    if (!key.Create(HKEY_LOCAL_MACHINE, path)) continue;
    // Quoted, so that Windows never takes a shorter path at a blank in the folder's name.
    key.WriteString(kUninstallStringValue,
                    QuotedCommandLine((group->inInstallFolder ? folder : std::wstring()) + group->uninstallerCommand, L""));
    key.WriteString(kDisplayNameValue, group->displayName);
    key.Close();
    RecordForGroups(setup, group->groupList, UndoLetter::kMachineKey, path);
  }
}

void WriteProductKey(CSetupObject& setup) {
  if (setup.productRegistryKey.empty()) return;
  RememberKeyForRollback(setup, HKEY_LOCAL_MACHINE, setup.productRegistryKey);
  {
    RegKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, setup.productRegistryKey))
      key.WriteString(kProductMainValue, WithoutTrailingBackslash(setup.installFolder));
  }
  RecordForGroups(setup, setup.productLogGroups, UndoLetter::kMachineKey, setup.productRegistryKey);
}

void WriteRegistryCommands(CSetupObject& setup) {
  const std::vector<std::wstring> recordedBefore = KeysRecordedBefore(setup);
  for (const RegistryCommand& command : setup.registryEntries) {
    const std::wstring data = ExpandDataMacros(command.data, setup.installFolder);
    bool created = false;
    bool opened = false;
    RememberKeyForRollback(setup, RootKeyOf(command.root), command.key);
    {
      RegKey key;
      opened = key.Create(RootKeyOf(command.root), command.key, &created);
      if (opened) key.WriteString(command.valueName, data);
    }
    switch (command.root) {
      case RegistryRoot::LocalMachine:
        // A key that was there before the product ever ran (not below its own key, not in the
        // logs of its earlier installation) belongs to someone else: undoing it would delete
        // their values.
        if (!opened || created || IsAtOrBelow(command.key, setup.productRegistryKey) ||
            AnyEqualsNoCase(recordedBefore, command.key))
          RecordForGroups(setup, setup.productLogGroups, UndoLetter::kMachineKey, command.key);
        break;
      case RegistryRoot::CurrentUser:
        RecordForGroups(setup, setup.productLogGroups, UndoLetter::kUserValue, command.key + L":" + command.valueName);
        break;
      case RegistryRoot::ClassesRoot:
        break;
    }
  }
}

bool RootFromName(const std::wstring& name, HKEY& root) {
  if (EqualsNoCase(name, L"hklm")) root = HKEY_LOCAL_MACHINE;
  else if (EqualsNoCase(name, L"hkcu")) root = HKEY_CURRENT_USER;
  else if (EqualsNoCase(name, L"hkcr")) root = HKEY_CLASSES_ROOT;
  else return false;
  return true;
}

}  // namespace

void WriteRegistryData(CSetupObject& setup) {
  WriteUninstallEntries(setup);
  WriteProductKey(setup);
  RegisterFileTypes(setup);
  RegisterExtendedFileTypes(setup);
  WriteRegistryCommands(setup);
}

std::wstring ReadRegistryText(const std::wstring& rootName, const std::wstring& key, const std::wstring& valueName) {
  HKEY root = nullptr;
  if (!RootFromName(rootName, root)) return std::wstring();
  RegKey handle;
  std::wstring value;
  if (!handle.Open(root, key) || !handle.ReadString(valueName, value)) return std::wstring();
  return value;
}

std::wstring ExpandDataMacros(const std::wstring& data, const std::wstring& installFolder) {
  return ExpandDataMacrosWith(data, installFolder, [](const std::wstring& rest) {
    std::wstring root, key, valueName;
    SplitRegistryLookup(rest, root, key, valueName);
    return ReadRegistryText(root, key, valueName);
  });
}

void UndoMachineKey(const std::wstring& keyPath) { DeleteKeyWithoutSubKeys(HKEY_LOCAL_MACHINE, keyPath); }

void UndoClassesKey(const std::wstring& keyPath) { DeleteKeyWithoutSubKeys(HKEY_CLASSES_ROOT, keyPath); }
