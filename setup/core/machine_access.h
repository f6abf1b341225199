// The pieces of the write-access test (CanInstallForMachine, folder_macros.h), open for tests.
#pragma once

#include "folder_macros.h"

MachineAccessOverride& MachineAccessOverrideSlot();

#ifdef _WIN32
#include <windows.h>

// The process's own security context as an impersonation token (duplicate, query and
// read-control access); null on failure. The caller closes it.
HANDLE OpenSelfImpersonationToken();

// AccessCheck of `token` against the security descriptor (owner, group, DACL) of a folder for
// FILE_GENERIC_WRITE; true only when the check runs and grants the access.
bool TokenMayWriteFolder(HANDLE token, const std::wstring& folder);

// The same against a key under HKEY_LOCAL_MACHINE (opened with KEY_READ) for KEY_WRITE.
bool TokenMayWriteMachineKey(HANDLE token, const std::wstring& subKey);
#endif
