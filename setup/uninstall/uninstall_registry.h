// Registry work of the uninstaller that the installer's rollback does not have: "U:" values and
// the vendor keys left empty after their last sub-key went.
#pragma once

#include <string>

#include "uninstall_scope.h"

#ifdef _WIN32
// "key:value name" under HKEY_CURRENT_USER: the value goes, then the keys it leaves empty.
void RemoveUserValue(const std::wstring& text);

// After `path` was undone: when it is gone, its parents that hold neither values nor sub-keys go
// too, as far as MayPruneKey allows.
void PruneEmptyParents(RegistryArea area, const std::wstring& path);
#endif
