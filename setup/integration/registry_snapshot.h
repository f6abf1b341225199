// What the installer's registry writes overwrite: before the first write into a key that
// already exists, its values (names, kinds and bytes) are remembered, and the rollback puts
// them back exactly and removes the values the run added.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "setup_object.h"

// Remembers root\path's values for the rollback, at the run's first write into the key only; a
// key that does not exist yet needs nothing (its "K:" undo entry removes it).
void RememberKeyForRollback(CSetupObject& setup, HKEY root, const std::wstring& path);
#endif
