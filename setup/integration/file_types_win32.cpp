/*
 * Writes the registry keys that tie file extensions to installed programs, and takes the extended
 * kind back. A plain registration overwrites the extension, command and icon keys. An extended one
 * keeps a table of applications below the extension, each with its version, target and icon, and
 * gives the type's command to a line whose version is at least the stored one. The undo removes
 * one application from that table and elects a successor from what is left, so the table must hold
 * losing registrations as well as the winner.
 */
#include "file_types.h"

#include "folder_macros.h"
#include "install_log.h"
#include "integration_text.h"
#include "registry_key_win32.h"

namespace {

// Each product log group gets its own copy of the entry.
void RecordForProduct(CSetupObject& setup, wchar_t letter, const std::wstring& text) {
  for (const std::wstring& group : setup.productLogGroups) AddUndoEntry(setup, group, letter, text);
}

// Points type T's open command and icon at a program.
void WriteTypeCommand(const std::wstring& typeName, const std::wstring& target, const std::wstring& iconText) {
  WriteDefaultValue(HKEY_CLASSES_ROOT, typeName + kOpenCommandKey, OpenCommandFor(target));
  WriteDefaultValue(HKEY_CLASSES_ROOT, typeName + kDefaultIconKey, iconText);
}

// One AppsTable entry as the election sees it.
struct AppsTableEntry {
  int32_t version = 0;
  FILETIME written = {};
  std::wstring name;
};

bool LaterOrSame(const FILETIME& a, const FILETIME& b) {
  return CompareFileTime(&a, &b) >= 0;
}

}  // namespace

void RegisterFileTypes(CSetupObject& setup) {
  const std::wstring folder = WithTrailingBackslash(setup.installFolder);
  for (const std::wstring& text : setup.fileTypes) {
    const FileTypeLine line = ParseFileTypeLine(text);
    // Without an extension or a type name the keys would land on the root of the classes.
    if (line.extension.empty() || line.typeName.empty()) continue;
    const std::wstring target = folder + line.program;
    // For a type named Game.Save this is "Game.Save\shell\open\command", the key whose default
    // value the shell runs to open a file.
    const std::wstring commandKey = line.typeName + kOpenCommandKey;
    const std::wstring iconKey = line.typeName + kDefaultIconKey;
    WriteDefaultValue(HKEY_CLASSES_ROOT, line.extension, line.typeName);
    WriteDefaultValue(HKEY_CLASSES_ROOT, commandKey, OpenCommandFor(target));
    WriteDefaultValue(HKEY_CLASSES_ROOT, iconKey, IconTextFor(target, line.iconIndex));
    RecordForProduct(setup, UndoLetter::kClassesKey, line.extension);
    RecordForProduct(setup, UndoLetter::kClassesKey, commandKey);
    RecordForProduct(setup, UndoLetter::kClassesKey, iconKey);
  }
}

void RegisterExtendedFileTypes(CSetupObject& setup) {
  const std::wstring folder = WithTrailingBackslash(setup.installFolder);
  for (const std::wstring& text : setup.fileTypesEx) {
    const ExtendedFileTypeLine line = ParseExtendedFileTypeLine(text);
    if (line.extension.empty() || line.typeName.empty() || line.application.empty()) continue;
    const std::wstring target = folder + line.program;
    const std::wstring iconText = IconTextFor(target, line.iconIndex);

    // The type the extension already names, and the newest version registered for it.
    std::wstring typeName = line.typeName;
    // Starts at the line's own version, so with nothing registered yet the line passes the
    // comparison below and takes the command.
    int32_t current = line.version;
    bool hadDefault = false;
    {
      RegKey extension;
      std::wstring existing;
      if (extension.Open(HKEY_CLASSES_ROOT, line.extension) && extension.ReadString(L"", existing) &&
          !existing.empty()) {
        hadDefault = true;
        // The command is then written under the type the extension already has, not under the
        // line's own type name.
        typeName = existing;
        // Without a stored version the line counts as equal and takes over the command.
        if (!extension.ReadDword(kFileVersionValue, current)) current = line.version;
      }
    }
    // With 3 stored, a line of version 5 raises the number to 5 and takes the command, a line of
    // version 3 takes the command alone, and one of version 2 changes neither.
    if (!hadDefault || current < line.version) {
      RegKey extension;
      if (extension.Create(HKEY_CLASSES_ROOT, line.extension)) {
        if (!hadDefault) extension.WriteString(L"", line.typeName);
        extension.WriteDword(kFileVersionValue, line.version);
      }
    }
    {
      RegKey app;
      // Written even when the line does not win the command, so that a later undo can elect this
      // application.
      if (app.Create(HKEY_CLASSES_ROOT, line.extension + L"\\" + kAppsTableKey + L"\\" + line.application)) {
        app.WriteString(L"", target);
        app.WriteDword(kFileVersionValue, line.version);
        app.WriteString(kDefaultIconValue, iconText);
      }
    }
    if (line.version >= current) WriteTypeCommand(typeName, target, iconText);
    // For example ".sav:MyGame", the two names that UndoExtendedFileType needs.
    RecordForProduct(setup, UndoLetter::kExtendedFileType, line.extension + L":" + line.application);
  }
}

void UndoExtendedFileType(const std::wstring& extension, const std::wstring& application) {
  // With an empty extension the key paths built below would no longer lie under an extension.
  if (extension.empty()) return;
  const std::wstring appsTable = extension + L"\\" + kAppsTableKey;
  // The application's own entry goes before the election, so that it cannot be elected again.
  if (!application.empty()) RegDeleteKeyW(HKEY_CLASSES_ROOT, (appsTable + L"\\" + application).c_str());

  std::wstring typeName;
  {
    RegKey key;
    if (!key.Open(HKEY_CLASSES_ROOT, extension)) return;
    if (!key.ReadString(L"", typeName) || typeName.empty()) {
      // Closed first, so the key is not deleted while this handle is still open on it.
      key.Close();
      // An AppsTable left empty would keep the extension key alive.
      RegDeleteKeyW(HKEY_CLASSES_ROOT, appsTable.c_str());
      RegDeleteKeyW(HKEY_CLASSES_ROOT, extension.c_str());
      return;
    }
  }

  // Elect the highest version; among equal versions the key written last (the later one
  // enumerated when the times are equal too).
  bool elected = false;
  AppsTableEntry best;
  {
    RegKey table;
    if (table.Open(HKEY_CLASSES_ROOT, appsTable)) {
      for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // The call overwrites this with the length it found, so it must be set to the full buffer
        // size on every round.
        DWORD nameChars = sizeof name / sizeof name[0];
        FILETIME written = {};
        const LONG rc = RegEnumKeyExW(table.get(), index, name, &nameChars, nullptr, nullptr, nullptr, &written);
        if (rc == ERROR_MORE_DATA) continue;  // a name longer than any key name can be
        if (rc != ERROR_SUCCESS) break;
        AppsTableEntry entry;
        entry.name.assign(name, nameChars);
        entry.written = written;
        RegKey app;
        // An entry whose key cannot be opened takes part as version 0.
        if (app.Open(table.get(), entry.name)) app.ReadDword(kFileVersionValue, entry.version);
        // With versions 2, 5 and 5 in this order, the first 5 beats the 2, and the second 5
        // replaces it unless it was written earlier.
        if (!elected || entry.version > best.version ||
            (entry.version == best.version && LaterOrSame(entry.written, best.written))) {
          best = entry;
          elected = true;
        }
      }
    }
  }

  if (elected) {
    std::wstring target, iconText;
    {
      RegKey app;
      if (app.Open(HKEY_CLASSES_ROOT, appsTable + L"\\" + best.name)) {
        app.ReadString(L"", target);
        app.ReadString(kDefaultIconValue, iconText);
      }
    }
    RegKey key;
    // The stored version drops to the winner's, so later registrations are compared with what is
    // really in charge.
    if (key.Create(HKEY_CLASSES_ROOT, extension)) key.WriteDword(kFileVersionValue, best.version);
    WriteTypeCommand(typeName, target, iconText);
    return;
  }

  // No registration left: the type goes, each key only once it is empty of sub-keys.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, appsTable.c_str());
  // RegDeleteKeyW refuses a key that still has sub-keys, so an extension with other sub-keys
  // stays.
  RegDeleteKeyW(HKEY_CLASSES_ROOT, extension.c_str());
  // Deepest key first, since each parent can go only after its children; the empty tail at the end
  // is the type's own key.
  for (const wchar_t* tail : {L"\\shell\\open\\command", L"\\shell\\open", L"\\shell", L"\\DefaultIcon", L""})
    RegDeleteKeyW(HKEY_CLASSES_ROOT, (typeName + tail).c_str());
}
