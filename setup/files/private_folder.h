#pragma once
// A folder of this run's own: a new name nobody could have prepared, created so that the call
// fails when anything (a folder, a file, a link) already has that name, and closed to other
// users. Whatever is found in it later was put there by this process.
#include <filesystem>
#include <string>

// Creates `parent` / (`prefix` + 16 random hexadecimal digits) and returns its path. On Windows
// the folder's access list is protected (nothing inherited from `parent`) and grants full access
// to the owner of the process's token, Administrators and SYSTEM only, inherited by everything
// created in it; elsewhere its mode is 0700. Empty when no folder could be created.
std::filesystem::path CreatePrivateFolder(const std::filesystem::path& parent, const std::wstring& prefix);
