#pragma once
// The security descriptor CreatePrivateFolder gives its folder, on its own so that it can be
// checked where the file system keeps no access lists (wine).
#include <vector>

// A self-relative descriptor with a protected access list: full access, inherited by files and
// folders below, for the owner of the process's token (an elevated administrator's is the
// Administrators group), Administrators and SYSTEM, and nobody else. False when it cannot be made.
bool PrivateFolderSecurity(std::vector<unsigned char>& descriptor);
