#pragma once
// Bank entry names are outside input that become file paths when a bank is
// extracted. A name may only address a file below the target folder.
#include <filesystem>
#include <string>

// True when `entryName` names a file below a folder: not empty, no absolute path,
// no drive or stream colon, no ".." component (including Windows' trailing-dot
// forms such as "... "), and not ending in a separator.
bool IsSafeEntryName(const std::string& entryName);

// `folder` / `entryName`, both '\\' and '/' separating the name's components; on Windows the
// 8-bit name is read in the ANSI code page (EngineWideName) and the path stays wide. Returns
// false (leaving `path` alone) when the name is not safe; writes the diagnostic line
// "Unsafe entry name '%s' refused".
bool EntryTargetPath(const std::filesystem::path& folder, const std::string& entryName,
                     std::filesystem::path& path);
