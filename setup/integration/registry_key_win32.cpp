/*
 * Wraps registry handles and the few key operations the integration steps share. A RegKey owns at
 * most one handle: Create and Open close the previous one first, and a failed attempt leaves the
 * object empty. Reads, writes and the sub-key count work on that handle and return false without
 * one. The free functions open a RegKey of their own for a single task and let its scope close it.
 */
#include "registry_key_win32.h"

#include <vector>

bool RegKey::Create(HKEY root, const std::wstring& path, bool* created) {
  Close();
  DWORD disposition = 0;
  const LONG rc = RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                  nullptr, &key_, &disposition);
  if (rc != ERROR_SUCCESS) {
    // Keeps the destructor from closing a handle that was never opened.
    key_ = nullptr;
    return false;
  }
  // Written only on success, so a caller that reads the flag after a failure must have initialized
  // it.
  if (created) *created = disposition == REG_CREATED_NEW_KEY;
  return true;
}

bool RegKey::Open(HKEY root, const std::wstring& path) {
  Close();
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
    key_ = nullptr;
    return false;
  }
  return true;
}

void RegKey::Close() {
  if (key_) RegCloseKey(key_);
  key_ = nullptr;
}

bool RegKey::ReadString(const std::wstring& name, std::wstring& value) const {
  if (!key_) return false;
  // The value may change between asking its size and reading it: try again a few times.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The extra character keeps the buffer non-empty for a 0-byte value, where a null pointer
    // would only ask for the size again, and makes up for an odd byte count: 7 bytes give 3 + 1
    // characters, room for 8 bytes.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LONG rc = RegQueryValueExW(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    // The value grew since its size was asked; the next round measures it again, and after four
    // such rounds the read fails.
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
    // Stored strings need not end in a zero: take what was read, up to the first zero.
    const size_t chars = size / sizeof(wchar_t);
    value.assign(buffer.data(), chars);
    const size_t zero = value.find(L'\0');
    // Drops the stored terminator as well: "abc" saved with its zero is read as 4 characters and
    // cut to 3.
    if (zero != std::wstring::npos) value.resize(zero);
    return true;
  }
  return false;
}

bool RegKey::ReadDword(const std::wstring& name, int32_t& value) const {
  if (!key_) return false;
  DWORD type = 0, data = 0, size = sizeof data;
  if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS)
    return false;
  // Longer data already fails the query because only 4 bytes are offered; this check also rejects
  // a REG_DWORD stored with fewer.
  if (type != REG_DWORD || size != sizeof data) return false;
  // Keeps the bit pattern, so 0xFFFFFFFF reads as -1, matching what WriteDword stores for -1.
  value = static_cast<int32_t>(data);
  return true;
}

bool RegKey::WriteString(const std::wstring& name, const std::wstring& value) const {
  if (!key_) return false;
  // Length in bytes: the characters and the terminating zero.
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), bytes) ==
         ERROR_SUCCESS;
}

bool RegKey::WriteDword(const std::wstring& name, int32_t value) const {
  if (!key_) return false;
  const DWORD data = static_cast<DWORD>(value);
  return RegSetValueExW(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data) ==
         ERROR_SUCCESS;
}

bool RegKey::SubKeyCount(DWORD& count) const {
  if (!key_) return false;
  return RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr) == ERROR_SUCCESS;
}

HKEY RootKeyOf(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
    case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
    case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
  }
  // Reached only by a value outside the three enumerators.
  return HKEY_LOCAL_MACHINE;
}

void DeleteKeyWithoutSubKeys(HKEY root, const std::wstring& path) {
  if (path.empty()) return;  // never the root itself
  DWORD subKeys = 0;
  {
    // The inner scope closes the handle before the deletion, since a key with open handles is only
    // marked for removal. A key that cannot be opened or counted is left alone.
    RegKey key;
    if (!key.Open(root, path) || !key.SubKeyCount(subKeys)) return;
  }
  // RegDeleteKeyW itself refuses a key with sub-keys, so one added after the count makes the
  // deletion fail instead of being lost.
  if (subKeys == 0) RegDeleteKeyW(root, path.c_str());
}

bool WriteDefaultValue(HKEY root, const std::wstring& path, const std::wstring& value) {
  RegKey key;
  // An empty value name addresses the key's default value; nothing is written when Create fails.
  return key.Create(root, path) && key.WriteString(L"", value);
}

std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  // The first call only measures. With an explicit length no terminator is counted, and the
  // std::string below supplies its own.
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
  return out;
}
