// How an include name becomes a path.
#pragma once

#include <string>

// The folder part of a path: everything up to and including its last backslash, or else its
// last slash; empty when it has neither.
std::string FolderOfPath(const std::string& path);

// A name that starts with two backslashes (a network path) is used as it is; one that starts with
// one backslash or a slash is taken without that character (relative to the current directory);
// any other name is appended to `includerFolder` (empty for the top-level file).
std::string ResolveIncludeName(const std::string& name, const std::string& includerFolder);
