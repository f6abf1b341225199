// The "SETUP.CSV" resource of the data module (this test program), parsed in memory, and the
// loose "setup.csv" beside the program.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "data_module.h"
#include "setup_strings.h"
#include "strings_fixture.h"

namespace {

class ResourceTableTest : public StringsTest {
 protected:
  void SetUp() override {
    StringsTest::SetUp();
    SetDataModulePath(L"");  // the program itself
  }
  ScratchFolder folder_;  // no "setup.csv" unless a test writes one
};

// Earlier versions copied the resource to a fixed name in the temp folder, so whatever lay or
// was linked there got overwritten and deleted. A file at that name now stays as it is.
TEST_F(ResourceTableTest, ResourceIsParsedInMemoryAndTheOldTempNameIsUntouched) {
  wchar_t temp[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, temp);
  const std::filesystem::path old = std::filesystem::path(temp) / L"__localizeSetup.csv";
  std::ofstream(old, std::ios::binary) << "[settings]\nkeep=1\n";
  ASSERT_TRUE(LoadSetupStringsFor("English"));
  EXPECT_EQ(LocalizeSetupString(L"RESOURCE_ONLY"), L"from the resource");
  std::ifstream in(old, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::filesystem::remove(old);
  EXPECT_EQ(content, "[settings]\nkeep=1\n");
}

// A loose table beside Setup.exe (a planted one could turn a "$" text into a link in the Startup
// folder) does not replace the bound one; the uninstaller's installed table does.
TEST_F(ResourceTableTest, LooseFileReplacesTheBoundTableOnlyWhereAsked) {
  folder_.Write("setup.csv", "LANGUAGE,English\r\nSETUP_WIZARD_DIR_TITLE,Folder from the file\r\n");
  const struct {
    LooseSetupTable loose;
    const wchar_t* title;
    const wchar_t* resourceOnly;
  } cases[] = {
      {LooseSetupTable::OnlyWithoutBound, L"Folder from the resource", L"from the resource"},
      {LooseSetupTable::Preferred, L"Folder from the file", L"!!! MISSING STRING"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(LoadSetupStringsFor("English", c.loose));
    EXPECT_EQ(LocalizeSetupString(L"SETUP_WIZARD_DIR_TITLE"), c.title);
    EXPECT_EQ(LocalizeSetupString(L"RESOURCE_ONLY"), c.resourceOnly);
  }
}

// Without a bound table the loose one is read, whatever the temp folder is.
TEST_F(ResourceTableTest, LooseFileWithoutBoundTableAndNoTempFolderNeeded) {
  wchar_t tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
  GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
  GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
  SetEnvironmentVariableW(L"TMP", L"C:\\no-such-folder-for-setup-strings");
  SetEnvironmentVariableW(L"TEMP", L"C:\\no-such-folder-for-setup-strings");
  const bool fromResource = LoadSetupStringsFor("English");
  const std::wstring resourceOnly = LocalizeSetupString(L"RESOURCE_ONLY");
  folder_.Write("setup.csv", "LANGUAGE,English\r\nSETUP_WIZARD_DIR_TITLE,Folder from the file\r\n");
  SetDataModulePath(folder_.Path().wstring() + L"\\missing.dll");
  const bool fromFile = LoadSetupStringsFor("English");
  SetDataModulePath(L"");
  SetEnvironmentVariableW(L"TMP", tmp[0] ? tmp : nullptr);
  SetEnvironmentVariableW(L"TEMP", temp[0] ? temp : nullptr);
  EXPECT_TRUE(fromResource);
  EXPECT_EQ(resourceOnly, L"from the resource");
  EXPECT_TRUE(fromFile);
  EXPECT_EQ(LocalizeSetupString(L"SETUP_WIZARD_DIR_TITLE"), L"Folder from the file");
}

TEST_F(ResourceTableTest, MissingDataModuleHasNoResource) {
  SetDataModulePath(folder_.Path().wstring() + L"\\missing.dll");
  EXPECT_FALSE(LoadSetupStringsFor("English"));
  SetDataModulePath(L"");
}

}  // namespace
