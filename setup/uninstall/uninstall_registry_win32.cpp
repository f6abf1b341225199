/*
 * Deletes single values under HKEY_CURRENT_USER and clears away keys that a removal left with
 * neither values nor sub-keys. Both entry points trim the key path and hand a starting key to one
 * shared loop, which climbs parent by parent, asking MayPruneKey before it looks at the registry
 * itself. A failed call ends the work quietly, and the caller learns nothing of it.
 */
#include "uninstall_registry.h"

#include <windows.h>

namespace {

HKEY RootOf(RegistryArea area) {
  switch (area) {
    case RegistryArea::Machine:
      return HKEY_LOCAL_MACHINE;
    case RegistryArea::User:
      return HKEY_CURRENT_USER;
    case RegistryArea::Classes:
      break;
  }
  return HKEY_CLASSES_ROOT;
}

enum class KeyState { Missing, Empty, InUse };

// An open that fails for any reason counts as Missing, and a failed query as InUse, so a key with
// unknown contents is not deleted.
KeyState StateOf(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return KeyState::Missing;
  DWORD subKeys = 0;
  DWORD values = 0;
  const LONG status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values,
                                       nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return (status == ERROR_SUCCESS && subKeys == 0 && values == 0) ? KeyState::Empty : KeyState::InUse;
}

std::wstring ParentOf(const std::wstring& path) {
  const size_t cut = path.find_last_of(L'\\');
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

// Removes `path` and its parents while each is empty and may go.
void PruneFrom(RegistryArea area, std::wstring path) {
  const HKEY root = RootOf(area);
  while (!path.empty() && MayPruneKey(area, path)) {
    const KeyState state = StateOf(root, path);
    if (state == KeyState::InUse) return;
    if (state == KeyState::Empty && RegDeleteKeyW(root, path.c_str()) != ERROR_SUCCESS) return;
    // A Missing key is climbed past as well: "Software\Acme\App" leads to "Software\Acme", then to
    // "Software", where MayPruneKey ends the loop.
    path = ParentOf(path);
  }
}

std::wstring Trimmed(const std::wstring& path) {
  size_t begin = 0;
  size_t end = path.size();
  while (begin < end && path[begin] == L'\\') ++begin;
  while (end > begin && path[end - 1] == L'\\') --end;
  return path.substr(begin, end - begin);
}

}  // namespace

void RemoveUserValue(const std::wstring& text) {
  // The first colon splits, so "Software\Acme:a:b" means value "a:b".
  const size_t cut = text.find(L':');
  if (cut == std::wstring::npos) return;
  const std::wstring key = Trimmed(text.substr(0, cut));
  const std::wstring value = text.substr(cut + 1);
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS) return;
  // A null name addresses the key's default value.
  RegDeleteValueW(handle, value.empty() ? nullptr : value.c_str());
  RegCloseKey(handle);
  PruneFrom(RegistryArea::User, key);
}

void PruneEmptyParents(RegistryArea area, const std::wstring& path) {
  const std::wstring key = Trimmed(path);
  // A key that is still there kept sub-keys: so do its parents.
  if (StateOf(RootOf(area), key) != KeyState::Missing) return;
  PruneFrom(area, ParentOf(key));
}
