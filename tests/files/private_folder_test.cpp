// The private folder: a new name each time, nothing made where the parent is missing, and (on
// Windows) an access list for the owner, Administrators and SYSTEM only.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "private_folder.h"
#include "safe_delete.h"

#ifdef _WIN32
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

TEST(PrivateFolder, EachCallMakesANewFolderWithARandomName) {
  const fs::path parent = fs::temp_directory_path();
  const fs::path a = CreatePrivateFolder(parent, L"private-test-");
  const fs::path b = CreatePrivateFolder(parent, L"private-test-");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  for (const fs::path& folder : {a, b}) {
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::equivalent(folder.parent_path(), parent));
    EXPECT_TRUE(std::regex_match(folder.filename().string(), std::regex("private-test-[0-9a-f]{16}")))
        << folder.filename().string();
    EXPECT_TRUE(fs::is_empty(folder));
  }
  DeleteTreeNoFollow(a);
  DeleteTreeNoFollow(b);
}

TEST(PrivateFolder, NothingWithoutItsParent) {
  EXPECT_TRUE(CreatePrivateFolder(fs::temp_directory_path() / "no-such-parent-f1c3" / "deeper", L"x-").empty());
}

#ifdef _WIN32
std::wstring SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return std::wstring();
  std::wstring result = text;
  LocalFree(text);
  return result;
}

std::wstring OwnerOfNewObjects() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  unsigned char buffer[256];
  DWORD size = 0;
  const bool ok = GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size);
  CloseHandle(token);
  return ok ? SidText(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner) : std::wstring();
}

TEST(PrivateFolder, AccessListNamesOnlyTheOwnerAdministratorsAndSystem) {
  const fs::path folder = CreatePrivateFolder(fs::temp_directory_path(), L"private-test-");
  ASSERT_FALSE(folder.empty());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing inherited from the temporary folder
  ASSERT_NE(dacl, nullptr);
  std::vector<std::wstring> granted;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
              OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    granted.push_back(SidText(&allowed->SidStart));
  }
  LocalFree(descriptor);
  // S-1-5-32-544 Administrators, S-1-5-18 SYSTEM.
  EXPECT_EQ(granted, (std::vector<std::wstring>{OwnerOfNewObjects(), L"S-1-5-32-544", L"S-1-5-18"}));
  DeleteTreeNoFollow(folder);
}
#else
TEST(PrivateFolder, OnlyTheOwnerMayEnter) {
  const fs::path folder = CreatePrivateFolder(fs::temp_directory_path(), L"private-test-");
  ASSERT_FALSE(folder.empty());
  struct stat st = {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  DeleteTreeNoFollow(folder);
}
#endif

}  // namespace
