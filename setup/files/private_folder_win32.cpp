// Windows side of the private folder: CreateDirectoryW with a security descriptor of our own.
// CreateDirectoryW fails with ERROR_ALREADY_EXISTS when anything has the name, a junction or a
// symbolic link included, so the folder returned is always the one this call made.
#include "private_folder.h"
#include "private_folder_access_win32.h"

#include <windows.h>
#include <ntsecapi.h>

#include <cstdio>
#include <vector>

namespace {

const int kAttempts = 16;
const DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

// The system's random generator as advapi32 (a known DLL) exports it.
bool RandomHex(std::wstring& text) {
  unsigned char bytes[8];
  if (!RtlGenRandom(bytes, sizeof bytes)) return false;
  wchar_t digits[17] = {};
  for (size_t i = 0; i < sizeof bytes; ++i) std::swprintf(digits + 2 * i, 3, L"%02x", bytes[i]);
  text = digits;
  return true;
}

// The owner new objects of this process get (for an elevated administrator the Administrators
// group, otherwise the user).
bool OwnerOfNewObjects(std::vector<unsigned char>& owner) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenOwner, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size ? size : 1);
  const bool ok = size && GetTokenInformation(token, TokenOwner, buffer.data(), size, &size);
  CloseHandle(token);
  if (!ok) return false;
  const PSID sid = reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  owner.assign(static_cast<unsigned char*>(sid), static_cast<unsigned char*>(sid) + GetLengthSid(sid));
  return true;
}

bool WellKnown(WELL_KNOWN_SID_TYPE type, std::vector<unsigned char>& sid) {
  DWORD size = SECURITY_MAX_SID_SIZE;
  sid.assign(size, 0);
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return false;
  sid.resize(size);
  return true;
}

// The access list: full access, inherited by files and folders below, for each of `sids`.
bool BuildAccessList(const std::vector<std::vector<unsigned char>>& sids, std::vector<unsigned char>& acl) {
  DWORD size = sizeof(ACL);
  for (const auto& sid : sids) size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(sid.size());
  acl.assign(size, 0);
  PACL list = reinterpret_cast<PACL>(acl.data());
  if (!InitializeAcl(list, size, ACL_REVISION)) return false;
  for (const auto& sid : sids)
    if (!AddAccessAllowedAceEx(list, ACL_REVISION, kInherited, FILE_ALL_ACCESS,
                               const_cast<PSID>(static_cast<const void*>(sid.data()))))
      return false;
  return true;
}

}  // namespace

bool PrivateFolderSecurity(std::vector<unsigned char>& descriptor) {
  std::vector<std::vector<unsigned char>> sids(3);
  std::vector<unsigned char> acl;
  if (!OwnerOfNewObjects(sids[0]) || !WellKnown(WinBuiltinAdministratorsSid, sids[1]) ||
      !WellKnown(WinLocalSystemSid, sids[2]) || !BuildAccessList(sids, acl))
    return false;
  SECURITY_DESCRIPTOR absolute;
  if (!InitializeSecurityDescriptor(&absolute, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&absolute, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE) ||
      !SetSecurityDescriptorControl(&absolute, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return false;
  DWORD size = 0;
  MakeSelfRelativeSD(&absolute, nullptr, &size);
  descriptor.assign(size, 0);
  return size && MakeSelfRelativeSD(&absolute, descriptor.data(), &size);
}

std::filesystem::path CreatePrivateFolder(const std::filesystem::path& parent, const std::wstring& prefix) {
  std::vector<unsigned char> descriptor;
  if (!PrivateFolderSecurity(descriptor)) return std::filesystem::path();
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor.data(), FALSE};
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::wstring digits;
    if (!RandomHex(digits)) break;
    const std::filesystem::path folder = parent / (prefix + digits);
    if (CreateDirectoryW(folder.c_str(), &attributes)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return std::filesystem::path();
}
