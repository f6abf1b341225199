#pragma once
// Folder items ('D' lines): a whole source folder, expanded into one file item per file.
#include <string>

#include "setup_object.h"

// Expands `folder` (its source name is the source folder, its destination the
// destination folder) into items appended to `out` in the order found. With a file
// list, every record whose name begins with the folder name (A-Z case ignored) becomes
// an item; without one the folder below `root` is enumerated on disk, sub-folders
// whose names begin with '.' skipped. A final ".gz" is dropped from destinations.
void ExpandFolderItem(CSetupObject& setup, const CSetupFileItem& folder, const std::wstring& root,
                      ItemList<CSetupFileItem>& out);

// `name` without a final ".gz" (any case).
std::wstring WithoutGzSuffix(const std::wstring& name);
