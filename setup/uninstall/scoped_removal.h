// Removing a file or an empty folder of the installation so that no link can redirect it. The
// target is opened without following reparse points; it must not be one, and its final path
// must be where it lies when nothing on the way from its scope folder (the install folder or a
// link folder) is a link either. It is deleted through the handle that was checked, so nothing
// can be swapped in between. The path rules themselves are in uninstall_scope.h.
#pragma once

#include <string>

enum class RemovalOutcome {
  Removed,
  Absent,      // nothing there
  Left,        // a folder that is not empty, a file in use, a file where a folder was named
  Redirected,  // a link on the way or at the target: left alone and reported
};

#ifdef _WIN32
// `root` is the scope folder the path was allowed by; `folder` names an empty folder to remove
// instead of a file.
RemovalOutcome RemoveWithinScope(const std::wstring& root, const std::wstring& path, bool folder);
#endif
