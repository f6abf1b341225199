// Elsewhere than Windows the standard library already removes a symbolic link itself and never
// descends into one (it works on lstat), so this half is thin.
#include <system_error>

#include "safe_delete_platform.h"

namespace fs = std::filesystem;

bool RemoveNoFollow(const fs::path& path, RemoveKind kind) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  if (type == fs::file_type::not_found) return true;
  if (kind == RemoveKind::Tree) {
    fs::remove_all(path, ec);
    return !ec;
  }
  if (type != fs::file_type::symlink) {
    const bool folder = type == fs::file_type::directory;
    if (kind == RemoveKind::FileOrLink && folder) return false;
    if (kind == RemoveKind::EmptyFolderOrLink && !folder) return false;
  }
  fs::remove(path, ec);  // a folder only when empty
  return !ec;
}
