/*
 * Copies a registry key's values before the run first writes into it and gives the rollback a
 * closure that restores them. RememberKeyForRollback collects the values with ReadValues and
 * captures the list by value, so it outlives the call. At rollback PutBack reads the key again and
 * compares both lists by name. The call has to come before the write, because it stores what the
 * key holds at that moment.
 */
#include "registry_snapshot.h"

#include <cstdint>
#include <vector>

#include "install_journal.h"
#include "registry_key_win32.h"
#include "script_text.h"

namespace {

struct SavedValue {
  std::wstring name;
  DWORD kind = REG_NONE;
  std::vector<BYTE> data;
};

std::vector<SavedValue> ReadValues(HKEY key) {
  std::vector<SavedValue> values;
  DWORD count = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &longestName, &longestData,
                       nullptr, nullptr) != ERROR_SUCCESS)
    return values;
  for (DWORD index = 0; index < count; ++index) {
    // The reported longest name leaves out the terminating NUL, which the enumeration needs room
    // for.
    std::vector<wchar_t> name(longestName + 2);
    SavedValue value;
    value.data.resize(longestData + 2);
    DWORD nameLength = static_cast<DWORD>(name.size()), dataLength = static_cast<DWORD>(value.data.size());
    if (RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &value.kind, value.data.data(), &dataLength) !=
        ERROR_SUCCESS)
      continue;
    value.name.assign(name.data(), nameLength);
    // Cuts the buffer to the bytes really read: with a longest value of 40 bytes, a 4-byte one
    // shrinks from 42 to 4.
    value.data.resize(dataLength);
    values.push_back(std::move(value));
  }
  return values;
}

void PutBack(HKEY root, const std::wstring& path, const std::vector<SavedValue>& saved) {
  RegKey key;
  if (!key.Create(root, path)) return;
  // The loop runs over a finished list, so deleting values cannot shift the indexes of a running
  // enumeration.
  for (const SavedValue& now : ReadValues(key.get())) {
    bool wasThere = false;
    for (const SavedValue& before : saved) wasThere = wasThere || EqualsNoCase(before.name, now.name);
    if (!wasThere) RegDeleteValueW(key.get(), now.name.c_str());
  }
  for (const SavedValue& value : saved)
    RegSetValueExW(key.get(), value.name.c_str(), 0, value.kind, value.data.data(),
                   static_cast<DWORD>(value.data.size()));
}

}  // namespace

void RememberKeyForRollback(CSetupObject& setup, HKEY root, const std::wstring& path) {
  // Only the state before the run's first write counts (a key the run created stays new).
  if (!FirstChangeOf(setup, std::to_wstring(reinterpret_cast<uintptr_t>(root)) + L":" + path)) return;
  RegKey key;
  if (!key.Open(root, path)) return;
  std::vector<SavedValue> saved = ReadValues(key.get());
  AddRollbackRestore(setup, [root, path, saved]() { PutBack(root, path, saved); });
}
