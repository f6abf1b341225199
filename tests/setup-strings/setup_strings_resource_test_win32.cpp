// The "SETUP.CSV" resource of the data module (this test program), read through a temporary file.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "data_module.h"
#include "setup_strings.h"
#include "strings_fixture.h"

namespace {

std::filesystem::path ResourceCopyPath() {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  return std::filesystem::path(temp) / L"__localizeSetup.csv";
}

class ResourceTableTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    SetDataModulePath(L"");  // the program itself
  }
  ScratchFolder folder_;  // no "setup.csv" unless a test writes one
};

TEST_F(ResourceTableTest, ResourceIsLoadedThroughTemporaryFileThatIsRemoved) {
  ASSERT_TRUE(LoadSetupStringsFor("English"));
  EXPECT_EQ(LocalizeSetupString(L"RESOURCE_ONLY"), L"from the resource");
  EXPECT_FALSE(std::filesystem::exists(ResourceCopyPath()));
}

TEST_F(ResourceTableTest, FileInSourceFolderWinsOverResource) {
  folder_.Write("setup.csv", "LANGUAGE,English\r\nSETUP_WIZARD_DIR_TITLE,Folder from the file\r\n");
  ASSERT_TRUE(LoadSetupStringsFor("English"));
  EXPECT_EQ(LocalizeSetupString(L"SETUP_WIZARD_DIR_TITLE"), L"Folder from the file");
  EXPECT_EQ(LocalizeSetupString(L"RESOURCE_ONLY"), L"!!! MISSING STRING");
}

TEST_F(ResourceTableTest, UnwritableTemporaryFolderLoadsNothing) {
  wchar_t tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", L"C:\\no-such-folder-for-setup-strings");
  SetEnvironmentVariableW(L"TEMP", L"C:\\no-such-folder-for-setup-strings");
  const bool loaded = LoadSetupStringsFor("English");
  SetEnvironmentVariableW(L"TMP", tmp[0] ? tmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", temp[0] ? temp : nullptr);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(LocalizeSetupString(L"RESOURCE_ONLY"), L"!!! MISSING STRING");
}

TEST_F(ResourceTableTest, MissingDataModuleHasNoResource) {
  SetDataModulePath(folder_.Path().wstring() + L"\\missing.dll");
  EXPECT_FALSE(LoadSetupStringsFor("English"));
  SetDataModulePath(L"");
}

}  // namespace
