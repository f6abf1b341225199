// Elsewhere than Windows the standard library already removes a symbolic link itself and never
// descends into one (it works on lstat), so the calls are thin.
#include "safe_delete.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// What is at `path` without following a link; not_found when nothing is.
fs::file_type TypeAt(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type();
}

bool RemoveOne(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
  return !ec;
}

}  // namespace

bool DeleteFileNoFollow(const fs::path& path) {
  const fs::file_type type = TypeAt(path);
  if (type == fs::file_type::not_found) return true;
  return type != fs::file_type::directory && RemoveOne(path);
}

bool RemoveEmptyFolderNoFollow(const fs::path& path) {
  const fs::file_type type = TypeAt(path);
  if (type == fs::file_type::not_found) return true;
  return (type == fs::file_type::directory || type == fs::file_type::symlink) && RemoveOne(path);
}

bool DeleteTreeNoFollow(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return !ec && TypeAt(path) == fs::file_type::not_found;
}
