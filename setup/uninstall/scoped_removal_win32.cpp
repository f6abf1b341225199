#include "scoped_removal.h"

#include <windows.h>

#include "engine_platform.h"
#include "root_folder.h"
#include "uninstall_scope.h"

namespace {

// Closes the handle at the end of its scope.
struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// Long paths need the device prefix; the scope rules have refused relative parts already.
std::wstring ForOpening(const std::wstring& path) {
  if (path.size() < MAX_PATH - 12 || path.compare(0, 2, L"\\\\") == 0) return path;
  return L"\\\\?\\" + path;
}

HANDLE Open(const std::wstring& path, DWORD access, DWORD flags) {
  return CreateFileW(ForOpening(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Where an open file or folder lies, without the device prefix; empty when the system cannot say.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) return WithoutDevicePrefix(path.substr(0, length));
    path.resize(length + 1);
  }
}

bool IsAbsence(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Where the scope folder lies, following its own links. A folder above the scope folder is
// removed after it (the log lists it first): once the scope folder is gone, the nearest folder
// on the way up that is still there stands in for it. Empty when nothing on the way is left.
std::wstring AnchorFinalPath(std::wstring& anchor, const std::wstring& path) {
  std::wstring target;
  FoldFilePath(path, target);
  for (;;) {
    Handle scope{Open(anchor, FILE_READ_ATTRIBUTES, 0)};
    if (scope.h != INVALID_HANDLE_VALUE) return FinalPath(scope.h);
    std::wstring folded;
    if (!IsAbsence(GetLastError()) || !FoldFilePath(anchor, folded) || !IsBelow(folded, target))
      return std::wstring();
    anchor = folded.substr(0, folded.rfind(L'\\'));
  }
}

}  // namespace

RemovalOutcome RemoveWithinScope(const std::wstring& root, const std::wstring& path, bool folder) {
  // The scope folder itself may lie anywhere (its own links are followed); the target must be
  // where that place and the parts of the path below it say.
  std::wstring anchor = root;
  const std::wstring anchorFinal = AnchorFinalPath(anchor, path);
  if (anchorFinal.empty()) return RemovalOutcome::Absent;
  std::wstring expected;
  if (IsDriveOrShareRoot(anchorFinal) || !ExpectedFinalPath(anchor, anchorFinal, path, expected))
    return RemovalOutcome::Redirected;

  // A folder being removed must not be anyone's current folder, ours included.
  if (folder) EngineLeaveFolders();
  Handle target{Open(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT)};
  if (target.h == INVALID_HANDLE_VALUE)
    return IsAbsence(GetLastError()) ? RemovalOutcome::Absent : RemovalOutcome::Left;
  BY_HANDLE_FILE_INFORMATION info = {};
  if (!GetFileInformationByHandle(target.h, &info)) return RemovalOutcome::Left;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return RemovalOutcome::Redirected;
  std::wstring actual;
  if (!FoldFilePath(FinalPath(target.h), actual) || actual != expected) return RemovalOutcome::Redirected;
  if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) != folder) return RemovalOutcome::Left;

  if (!folder && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
    FILE_BASIC_INFO basic = {};  // times of zero stay as they are
    const DWORD attributes = info.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY;
    basic.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(target.h, FileBasicInfo, &basic, sizeof basic);
  }
  // A folder that is not empty refuses the disposition.
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(target.h, FileDispositionInfo, &disposition, sizeof disposition))
    return RemovalOutcome::Left;
  return RemovalOutcome::Removed;
}
