// The private folder: a new name each time, nothing made where the parent is missing, and (on
// Windows) an access list for the owner, Administrators and SYSTEM only.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "private_folder.h"
#include "safe_delete.h"

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>

#include "private_folder_access_win32.h"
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
    EXPECT_EQ(folder.parent_path(), (parent / "x").parent_path());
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
std::wstring OwnerOfNewObjects() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  unsigned char buffer[256];
  DWORD size = 0;
  const bool ok = GetTokenInformation(token, TokenOwner, buffer, sizeof buffer, &size);
  CloseHandle(token);
  wchar_t* text = nullptr;
  if (!ok || !ConvertSidToStringSidW(reinterpret_cast<TOKEN_OWNER*>(buffer)->Owner, &text)) return std::wstring();
  std::wstring result = text;
  LocalFree(text);
  return result;
}

// Checked on the descriptor itself: wine keeps no access lists on files (it turns them into Unix
// permissions), so reading the folder's back would show wine's, not ours.
TEST(PrivateFolder, AccessListNamesOnlyTheOwnerAdministratorsAndSystem) {
  std::vector<unsigned char> descriptor;
  ASSERT_TRUE(PrivateFolderSecurity(descriptor));
  wchar_t* text = nullptr;
  ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                   DACL_SECURITY_INFORMATION, &text, nullptr));
  const std::wstring sddl = text;
  LocalFree(text);
  // P: protected, nothing inherited from the temporary folder; OICI: inherited by everything
  // made inside; FA: full access; BA Administrators, SY SYSTEM.
  std::wstring owner = OwnerOfNewObjects();
  if (owner == L"S-1-5-32-544") owner = L"BA";
  EXPECT_EQ(sddl, L"D:P(A;OICI;FA;;;" + owner + L")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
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
