// Windows side of the delete that never follows links. Every entry is opened with
// FILE_FLAG_OPEN_REPARSE_POINT and deleted through that handle (FileDispositionInfo), so what goes
// is the object the handle holds. Before anything is done the handle's final path must be the
// entry's own path in the folder it was listed in: a handle that ended somewhere else was opened
// through a link the system followed, and is left alone. A folder is listed through its own
// handle, which shares no delete access, so it cannot be renamed or replaced while it is emptied.
#include <windows.h>

#include <string>
#include <vector>

#include "safe_delete_platform.h"

namespace {

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// An entry as its folder lists it (a link as the link).
struct Listed {
  std::wstring name;
  DWORD attributes;
};

enum class Outcome { Gone, Kept };

const size_t kListingBytes = 64 * 1024;

bool IsGoneError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The final path of an open handle ("\\?\C:\..."); empty when it cannot be read.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Opens the entry itself (a link as the link) for deletion, and a folder for listing too.
HANDLE OpenEntry(const std::wstring& path, bool folder) {
  const DWORD access =
      DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | (folder ? FILE_LIST_DIRECTORY | SYNCHRONIZE : 0);
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Everything in the folder `folder` is open on, but "." and "..". False when it cannot be listed.
bool ListFolder(HANDLE folder, std::vector<Listed>& entries) {
  std::vector<unsigned char> buffer(kListingBytes);
  FILE_INFO_BY_HANDLE_CLASS request = FileIdBothDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder, request, buffer.data(), static_cast<DWORD>(buffer.size()))) {
    request = FileIdBothDirectoryInfo;
    for (size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({name, info->FileAttributes});
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
  return GetLastError() == ERROR_NO_MORE_FILES;
}

// A read-only entry cannot be deleted: the attribute goes first (the others that can be set stay).
bool ClearReadOnly(HANDLE handle, DWORD attributes) {
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
  const DWORD kept = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                   FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY);
  FILE_BASIC_INFO basic = {};  // zero times: left as they are
  basic.FileAttributes = kept ? kept : FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) != FALSE;
}

bool DeleteThroughHandle(HANDLE handle, DWORD attributes) {
  if (!ClearReadOnly(handle, attributes)) return false;
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

Outcome RemoveEntry(const std::wstring& folderFinal, const Listed& listed, RemoveKind kind);

// Deletes everything in the open folder whose final path is `folderFinal`; true when all went.
bool EmptyFolder(HANDLE folder, const std::wstring& folderFinal) {
  std::vector<Listed> entries;
  if (!ListFolder(folder, entries)) return false;
  bool all = true;
  for (const Listed& entry : entries) all = RemoveEntry(folderFinal, entry, RemoveKind::Tree) == Outcome::Gone && all;
  return all;
}

// Removes the entry `listed` of the folder whose final path is `folderFinal`, as far as `kind`
// lets it.
Outcome RemoveEntry(const std::wstring& folderFinal, const Listed& listed, RemoveKind kind) {
  const std::wstring path = folderFinal + L"\\" + listed.name;
  const bool listedAsFolder = (listed.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  Handle entry(OpenEntry(path, listedAsFolder));
  if (!entry.valid()) return IsGoneError(GetLastError()) ? Outcome::Gone : Outcome::Kept;
  // The handle must hold this very entry: a link the system followed ends elsewhere.
  if (!SamePath(FinalPath(entry.get()), path)) return Outcome::Kept;
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) return Outcome::Kept;
  const DWORD attributes = tag.FileAttributes | listed.attributes;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool folder = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!link) {
    if (folder != listedAsFolder) return Outcome::Kept;  // replaced since it was listed
    if (kind == RemoveKind::FileOrLink && folder) return Outcome::Kept;
    if (kind == RemoveKind::EmptyFolderOrLink && !folder) return Outcome::Kept;
    if (kind == RemoveKind::Tree && folder && !EmptyFolder(entry.get(), path)) return Outcome::Kept;
  }
  return DeleteThroughHandle(entry.get(), tag.FileAttributes) ? Outcome::Gone : Outcome::Kept;
}

// The final path of a folder (reached through links or not: the caller chose it), without
// trailing separator; empty when it cannot be opened.
std::wstring FolderFinalPath(const std::filesystem::path& folder) {
  Handle handle(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::wstring();
  std::wstring final = FinalPath(handle.get());
  if (!final.empty() && final.back() == L'\\') final.pop_back();  // a drive root
  return final;
}

}  // namespace

bool RemoveNoFollow(const std::filesystem::path& path, RemoveKind kind) {
  // The entry itself as its folder lists it (a link as the link, with its long name).
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return IsGoneError(GetLastError());
  FindClose(search);
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : std::filesystem::path(L".");
  const std::wstring parentFinal = FolderFinalPath(parent);
  return !parentFinal.empty() && RemoveEntry(parentFinal, {found.cFileName, found.dwFileAttributes}, kind) == Outcome::Gone;
}
