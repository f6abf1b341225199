#include "safe_delete.h"

#include <string>

#include "safe_delete_platform.h"

namespace fs = std::filesystem;

namespace {

// The entry a path names, a trailing separator dropped ("C:\x\" names x); empty for a root, "."
// or ".." or a name with a wildcard, which name no single entry.
fs::path EntryNamedBy(const fs::path& given) {
  const fs::path path = given.has_filename() ? given : given.parent_path();
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return fs::path();
  if (path.native().find_first_of(fs::path("*?").native()) != fs::path::string_type::npos) return fs::path();
  return path;
}

bool Remove(const fs::path& given, RemoveKind kind) {
  const fs::path path = EntryNamedBy(given);
  return !path.empty() && RemoveNoFollow(path, kind);
}

}  // namespace

bool DeleteFileNoFollow(const fs::path& path) { return Remove(path, RemoveKind::FileOrLink); }
bool RemoveEmptyFolderNoFollow(const fs::path& path) { return Remove(path, RemoveKind::EmptyFolderOrLink); }
bool DeleteTreeNoFollow(const fs::path& path) { return Remove(path, RemoveKind::Tree); }
