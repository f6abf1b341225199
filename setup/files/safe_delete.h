#pragma once
// Deleting without following links. A link (on Windows any reparse point: junction, symbolic
// link, mount point) met by these calls is removed itself and never entered; its target is
// never touched. On Windows each entry is opened first and must be, by its final path, the entry
// of its folder it was found as: where the system follows a link it cannot open as itself, the
// entry is left alone and the call reports failure. Read-only files are deleted too.
#include <filesystem>

// Deletes a file or a link. A real folder at `path` is left alone (false). True when nothing is
// left at `path` (also when nothing was there).
bool DeleteFileNoFollow(const std::filesystem::path& path);

// Removes an empty folder, or a link, at `path`. A folder that is not empty stays (false), and so
// does a file. True when nothing is left at `path`.
bool RemoveEmptyFolderNoFollow(const std::filesystem::path& path);

// Deletes a folder with everything in it (or a file or link at `path`). Links inside are removed
// themselves, never followed. True when nothing is left at `path`; otherwise as much as could
// go is gone.
bool DeleteTreeNoFollow(const std::filesystem::path& path);
