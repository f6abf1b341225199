// The uninstaller's removal through checked handles, and the uninstall entry's record of a log's
// registry lines, against the wine prefix's disk and registry. (Links on the way are shown by
// tests/scripts/uninstall_scope_e2e.sh, which can make them.)
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "install_log_keys.h"
#include "scoped_removal.h"
#include "uninstall_entry.h"

namespace {

std::wstring TempFolder() {
  wchar_t path[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, path);
  return std::wstring(path) + L"scoped-removal-" + std::to_wstring(GetCurrentProcessId());
}

void MakeFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, "x", 1, &written, nullptr);
  CloseHandle(file);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class ScopedRemoval : public ::testing::Test {
protected:
  void SetUp() override {
    CreateDirectoryW(root_.c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\bin").c_str(), nullptr);
    CreateDirectoryW((root_ + L"\\empty").c_str(), nullptr);
    MakeFile(root_ + L"\\bin\\data.pak");
    MakeFile(root_ + L"\\locked.ini", FILE_ATTRIBUTE_READONLY);
  }
  void TearDown() override {
    SetFileAttributesW((root_ + L"\\locked.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW((root_ + L"\\locked.ini").c_str());
    DeleteFileW((root_ + L"\\bin\\data.pak").c_str());
    RemoveDirectoryW((root_ + L"\\bin").c_str());
    RemoveDirectoryW((root_ + L"\\empty").c_str());
    RemoveDirectoryW(root_.c_str());
  }
  const std::wstring root_ = TempFolder();
};

}  // namespace

TEST_F(ScopedRemoval, FilesAndEmptyFoldersGoOthersStay) {
  struct Case {
    const wchar_t* path;
    bool folder;
    RemovalOutcome outcome;
    bool gone;
  } cases[] = {
      {L"\\bin", true, RemovalOutcome::Left, false},          // not empty yet
      {L"\\bin\\data.pak", false, RemovalOutcome::Removed, true},
      {L"\\BIN", true, RemovalOutcome::Removed, true},         // empty now; case does not matter
      {L"\\locked.ini", false, RemovalOutcome::Removed, true}, // read-only
      {L"\\missing.txt", false, RemovalOutcome::Absent, true},
      {L"\\missing\\x.txt", false, RemovalOutcome::Absent, true},
      {L"\\empty", false, RemovalOutcome::Left, false},       // a folder named as a file
  };
  for (const Case& c : cases) {
    const std::wstring path = root_ + c.path;
    EXPECT_EQ(RemoveWithinScope(root_, path, c.folder), c.outcome) << c.path;
    EXPECT_EQ(!Exists(path), c.gone) << c.path;
  }
  // The install folder itself, and a folder above it, go only when empty.
  EXPECT_EQ(RemoveWithinScope(root_, root_, true), RemovalOutcome::Left);
  EXPECT_EQ(RemoveWithinScope(root_ + L"\\empty", root_, true), RemovalOutcome::Left);
  EXPECT_EQ(RemoveWithinScope(root_ + L"\\empty", root_ + L"\\empty", true), RemovalOutcome::Removed);
}

TEST_F(ScopedRemoval, FoldersAboveGoAfterTheScopeFolderIsGone) {
  // The log lists the folders on the way first, so they are removed after the install folder.
  const std::wstring above = root_ + L"\\Studio";
  const std::wstring scope = above + L"\\Veskar";
  CreateDirectoryW(above.c_str(), nullptr);
  CreateDirectoryW(scope.c_str(), nullptr);
  EXPECT_EQ(RemoveWithinScope(scope, scope, true), RemovalOutcome::Removed);
  EXPECT_EQ(RemoveWithinScope(scope, above, true), RemovalOutcome::Removed);
  EXPECT_FALSE(Exists(above));
  EXPECT_EQ(RemoveWithinScope(scope, above, true), RemovalOutcome::Absent);
  EXPECT_EQ(RemoveWithinScope(scope, scope + L"\\x.pak", false), RemovalOutcome::Absent);
}

TEST(UninstallEntry, TheLogsRegistryLinesGoIntoAnExistingEntryOnly) {
  const std::wstring name = L"ScopedRemovalTest-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
  CSetupLogFileItem group;
  group.uninstallKeyName = name;
  group.entries = {L"F:C:\\G\\a.exe", L"K:Software\\Quellon\\Veskar", L"C:.vsk", L"A:.vsk:Veskar"};

  RecordInstallLogKeys(group);  // no entry yet: none is made
  EXPECT_FALSE(ReadUninstallEntry(name).exists);

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t command[] = L"C:\\G\\Uninstall.exe";
  RegSetValueExW(key, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command), sizeof command);
  RegCloseKey(key);
  UninstallEntryRecord record = ReadUninstallEntry(name);
  EXPECT_TRUE(record.exists);
  EXPECT_FALSE(record.listsKeys);  // as an older installer left it
  EXPECT_EQ(record.command, command);

  RecordInstallLogKeys(group);
  record = ReadUninstallEntry(name);
  EXPECT_TRUE(record.listsKeys);
  EXPECT_EQ(record.keyLines, RegistryUndoLines(group.entries));

  group.entries = {L"F:C:\\G\\a.exe"};  // a log without registry lines still lists (nothing)
  RecordInstallLogKeys(group);
  record = ReadUninstallEntry(name);
  EXPECT_TRUE(record.listsKeys);
  EXPECT_TRUE(record.keyLines.empty());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, path.c_str());
  EXPECT_FALSE(ReadUninstallEntry(L"..\\..\\Run").exists);
}
