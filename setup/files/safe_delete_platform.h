#pragma once
// The platform half of safe_delete.h, behind the checks of the path all platforms share.
#include <filesystem>

enum class RemoveKind { FileOrLink, EmptyFolderOrLink, Tree };

// Removes the entry `path` names (it has a file name: no root, no trailing separator, no "." or
// ".." and no wildcard), as far as `kind` allows. True when nothing is left at `path`.
bool RemoveNoFollow(const std::filesystem::path& path, RemoveKind kind);
