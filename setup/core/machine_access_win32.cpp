/*
 * Decides whether the user may install for the whole machine by asking Windows to evaluate
 * permissions, without writing anything. CanInstallForMachine takes an impersonation token of the
 * process and runs it against the security descriptors of the Program Files folder and of
 * HKLM\SOFTWARE. Both must grant write access, and a failure at any step counts as no.
 */
#include "machine_access.h"

#include <shlobj.h>

#include <vector>

namespace {

constexpr SECURITY_INFORMATION kSecurityParts =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// Runs AccessCheck of `token` against `descriptor` for `desired` (generic rights mapped first).
bool Grants(HANDLE token, std::vector<BYTE>& descriptor, DWORD desired, GENERIC_MAPPING mapping) {
    // AccessCheck does not accept generic rights, so they are turned into specific ones first.
    MapGenericMask(&desired, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    if (!AccessCheck(descriptor.data(), token, desired, &mapping, &privileges, &privilegesSize, &granted, &status))
        return false;
    // AccessCheck's return value only tells that the check ran; the verdict is in `status`.
    return status != FALSE;
}

// Closes the key on every return path of TokenMayWriteMachineKey.
struct KeyHandle {
    HKEY key = nullptr;
    ~KeyHandle() {
        if (key) RegCloseKey(key);
    }
};

}  // namespace

HANDLE OpenSelfImpersonationToken() {
    // AccessCheck needs an impersonation token, and a process token is a primary one, so the
    // thread briefly impersonates its own process to obtain one.
    if (!ImpersonateSelf(SecurityImpersonation)) return nullptr;
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_DUPLICATE | TOKEN_QUERY | READ_CONTROL, TRUE, &token))
        token = nullptr;
    // Runs even when the token could not be opened, so the thread does not go on impersonating. An
    // opened token stays valid afterwards.
    RevertToSelf();
    return token;
}

bool TokenMayWriteFolder(HANDLE token, const std::wstring& folder) {
    DWORD size = 0;
    // This call has no buffer and is expected to fail; it only reports the size needed. A size
    // still at 0 means the descriptor cannot be read.
    GetFileSecurityW(folder.c_str(), kSecurityParts, nullptr, 0, &size);
    if (size == 0) return false;
    std::vector<BYTE> descriptor(size);
    if (!GetFileSecurityW(folder.c_str(), kSecurityParts, descriptor.data(), size, &size)) return false;
    const GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    return Grants(token, descriptor, FILE_GENERIC_WRITE, mapping);
}

bool TokenMayWriteMachineKey(HANDLE token, const std::wstring& subKey) {
    KeyHandle key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key.key) != ERROR_SUCCESS) return false;
    DWORD size = 0;
    // Being told that the buffer is too small is the expected answer to the size query; any other
    // result ends the test.
    if (RegGetKeySecurity(key.key, kSecurityParts, nullptr, &size) != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    std::vector<BYTE> descriptor(size);
    if (RegGetKeySecurity(key.key, kSecurityParts, descriptor.data(), &size) != ERROR_SUCCESS) return false;
    const GENERIC_MAPPING mapping = {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
    return Grants(token, descriptor, KEY_WRITE, mapping);
}

bool CanInstallForMachine() {
    const MachineAccessOverride& check = MachineAccessOverrideSlot();
    // The override replaces the whole test, so no token is opened.
    if (check) return check();

    HANDLE token = OpenSelfImpersonationToken();
    if (!token) return false;
    bool allowed = false;
    wchar_t programFiles[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES | CSIDL_FLAG_CREATE, nullptr, 0, programFiles)))
        allowed = TokenMayWriteFolder(token, programFiles) && TokenMayWriteMachineKey(token, L"SOFTWARE");
    CloseHandle(token);
    return allowed;
}
