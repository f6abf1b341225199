// How an include name becomes a path.
#pragma once

#include <string>

// The folder part of a path: everything up to and including its last backslash, or else its
// last slash; empty when it has neither.
std::string FolderOfPath(const std::string& path);

// Whether an include name starts with two slashes or backslashes: a network or device path
// ("\\server\share\x.csv", "//server/x.csv", "\\?\UNC\..."). Such includes are refused: the
// installer runs elevated and must not fetch texts from another machine.
bool IsNetworkIncludeName(const std::string& name);

// A network name (above) gives the empty path; one that starts with one backslash or a slash is
// taken without that character (relative to the current directory); any other name is appended
// to `includerFolder` (empty for the top-level file).
std::string ResolveIncludeName(const std::string& name, const std::string& includerFolder);
