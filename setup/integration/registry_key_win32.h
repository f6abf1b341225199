// Small registry helpers shared by the Windows side of the system integration.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "setup_items.h"

// An open registry key, closed at the end of its scope.
class RegKey {
public:
  RegKey() = default;
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  ~RegKey() { Close(); }

  // Creates or opens root\path for reading and writing; `created` tells whether it is new.
  bool Create(HKEY root, const std::wstring& path, bool* created = nullptr);
  // Opens an existing root\path for reading.
  bool Open(HKEY root, const std::wstring& path);
  void Close();
  HKEY get() const { return key_; }

  // A string value (REG_SZ or REG_EXPAND_SZ, not expanded) of any length; false when missing
  // or of another kind.
  bool ReadString(const std::wstring& name, std::wstring& value) const;
  // A REG_DWORD value as a signed number; false when missing or of another kind.
  bool ReadDword(const std::wstring& name, int32_t& value) const;
  bool WriteString(const std::wstring& name, const std::wstring& value) const;
  bool WriteDword(const std::wstring& name, int32_t value) const;
  // Number of sub-keys; false when the key cannot be asked.
  bool SubKeyCount(DWORD& count) const;

private:
  HKEY key_ = nullptr;
};

HKEY RootKeyOf(RegistryRoot root);

// Deletes root\path when it exists and has no sub-keys (its values go with it).
void DeleteKeyWithoutSubKeys(HKEY root, const std::wstring& path);

// Writes the default value of root\path (created when missing); false when that fails.
bool WriteDefaultValue(HKEY root, const std::wstring& path, const std::wstring& value);

// UTF-16 in the ANSI code page (what outside libraries with 8-bit interfaces take).
std::string ToAnsi(const std::wstring& text);
