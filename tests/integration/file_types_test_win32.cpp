// Extended file types: the election of the newest application on install and on undo.
#include <gtest/gtest.h>

#include "file_types.h"
#include "install_log.h"
#include "integration_fixture_win32.h"
#include "system_integration.h"

namespace {

// Each registration adds a row for its application under AppsTable of the extension key, and the
// highest fileVersion there owns the type's command and icon. Undo removes a row and elects again
// from those left. The names are made unique and TearDown deletes both keys, so tests do not see
// each other's registrations.
class ExtendedFileTypes : public ::testing::Test {
protected:
  void SetUp() override {
    InstallIntegrationUndoHandlers();
    ext_ = L"." + UniqueName(L"ift");
    type_ = UniqueName(L"IntegFt.Save");
    AddLogGroup(setup_, L"Uninstall.log", L"unused", {L"Uninstall.log"}, true);
  }
  void TearDown() override {
    DeleteTree(HKEY_CLASSES_ROOT, ext_);
    DeleteTree(HKEY_CLASSES_ROOT, type_);
  }
  // Registers one application as an installation from `folder` would.
  void Register(const std::wstring& folder, const std::wstring& app, int version, const std::wstring& type = {}) {
    setup_.installFolder = folder;
    // The version fills two fields, icon index and file version: version 5 gives
    // ext:type:game.exe:5:Five:5, so an icon ending in game.exe,5 shows whose registration won.
    setup_.fileTypesEx = {ext_ + L":" + (type.empty() ? type_ : type) + L":game.exe:" + std::to_wstring(version) +
                          L":" + app + L":" + std::to_wstring(version)};
    RegisterExtendedFileTypes(setup_);
  }
  std::wstring Command() const { return StringValue(HKEY_CLASSES_ROOT, type_ + L"\\shell\\open\\command", L""); }
  std::wstring Icon() const { return StringValue(HKEY_CLASSES_ROOT, type_ + L"\\DefaultIcon", L""); }
  long Version() const { return DwordValue(HKEY_CLASSES_ROOT, ext_, L"fileVersion"); }

  CSetupObject setup_;
  std::wstring ext_, type_;
};

TEST_F(ExtendedFileTypes, AnOlderVersionKeepsTheNewerUntilTheNewerGoes) {
  Register(L"C:\\V5\\", L"Five", 5);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, ext_, L""), type_);
  EXPECT_EQ(Version(), 5);
  EXPECT_EQ(Command(), L"\"C:\\V5\\game.exe\" \"%1\"");

  Register(L"C:\\V3\\", L"Three", 3, L"Other.Type");  // the existing type name wins
  EXPECT_EQ(Version(), 5);
  EXPECT_EQ(Command(), L"\"C:\\V5\\game.exe\" \"%1\"");
  EXPECT_EQ(Icon(), L"C:\\V5\\game.exe,5");
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Three", L""), L"C:\\V3\\game.exe");
  EXPECT_EQ(DwordValue(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Three", L"fileVersion"), 3);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Three", L"defaultIcon"), L"C:\\V3\\game.exe,3");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"Other.Type"));
  // The loser of the election is logged too, since its AppsTable row has to be undone as well.
  EXPECT_EQ(FindGroup(setup_, L"Uninstall.log")->entries,
            (StringList{L"A:" + ext_ + L":Five", L"A:" + ext_ + L":Three"}));

  // With Five's row gone, Three is the highest left, so the version, command and icon must all
  // change to the values its row kept.
  UndoEntry(L"A:" + ext_ + L":Five");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Five"));
  EXPECT_EQ(Version(), 3);
  EXPECT_EQ(Command(), L"\"C:\\V3\\game.exe\" \"%1\"");
  EXPECT_EQ(Icon(), L"C:\\V3\\game.exe,3");

  UndoExtendedFileType(ext_, L"Three");  // the last one: the type goes entirely
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ext_));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, type_));
}

TEST_F(ExtendedFileTypes, ANewerOrEqualVersionRepointsTheType) {
  Register(L"C:\\A\\", L"A", 4);
  Register(L"C:\\B\\", L"B", 4);  // equal: rewritten
  EXPECT_EQ(Command(), L"\"C:\\B\\game.exe\" \"%1\"");
  Register(L"C:\\C\\", L"C", 9);
  EXPECT_EQ(Command(), L"\"C:\\C\\game.exe\" \"%1\"");
  EXPECT_EQ(Version(), 9);

  // Removing 9 leaves two at 4: the one written last wins.
  Sleep(20);
  // The same application name rewrites its own row, so the table holds A at 4, B at 4 and C at 9,
  // and C keeps the type for now. The pause sets this write apart from B's, as the order of
  // writing decides the tie once C goes.
  Register(L"C:\\A2\\", L"A", 4);  // A written again, after B
  UndoExtendedFileType(ext_, L"C");
  EXPECT_EQ(Version(), 4);
  EXPECT_EQ(Command(), L"\"C:\\A2\\game.exe\" \"%1\"");
}

TEST_F(ExtendedFileTypes, AnExtensionWithoutVersionCountsAsEqual) {
  // A type name with no fileVersion beside it. The new application must still take over the
  // command and get its AppsTable row.
  SetStringValue(HKEY_CLASSES_ROOT, ext_, L"", type_);
  SetStringValue(HKEY_CLASSES_ROOT, type_ + L"\\shell\\open\\command", L"", L"old");
  Register(L"C:\\New\\", L"New", 7);
  EXPECT_EQ(Version(), -1);  // the extension key is left alone
  EXPECT_EQ(Command(), L"\"C:\\New\\game.exe\" \"%1\"");
  EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\New"));
}

TEST_F(ExtendedFileTypes, UndoWithoutDefaultDeletesTheExtensionAndAMissingOneIsHarmless) {
  // The extension key has a row but no default value, so it names no type to clean up once the row
  // is gone.
  SetStringValue(HKEY_CLASSES_ROOT, ext_ + L"\\AppsTable\\Gone", L"", L"x");
  UndoExtendedFileType(ext_, L"Gone");
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ext_));
  UndoExtendedFileType(ext_ + L"missing", L"Any");
  // An entry with neither extension nor application. Nothing is asserted after these last two
  // calls; they only have to return.
  UndoEntry(L"A:");
}

TEST(SimpleFileTypes, ThreeFieldsGiveAnEmptyIconIndexAndEmptyNamesAreSkipped) {
  CSetupObject setup;
  AddLogGroup(setup, L"Uninstall.log", L"unused", {L"Uninstall.log"}, true);
  const std::wstring ext = L"." + UniqueName(L"ifs");
  const std::wstring type = UniqueName(L"IntegFs.Doc");
  setup.installFolder = L"C:\\Games\\Veskar";
  // The first entry has no icon field, so its icon path ends in a bare comma. The second has an
  // empty extension and the third an empty type; neither may create a key.
  setup.fileTypes = {ext + L":" + type + L":doc.exe", L":NoExt:doc.exe:1", ext + L"b::doc.exe:1"};
  RegisterFileTypes(setup);
  EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, type + L"\\DefaultIcon", L""), L"C:\\Games\\Veskar\\doc.exe,");
  EXPECT_EQ(FindGroup(setup, L"Uninstall.log")->entries.size(), 3u);
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, L"NoExt"));
  EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, ext + L"b"));
  DeleteTree(HKEY_CLASSES_ROOT, ext);
  DeleteTree(HKEY_CLASSES_ROOT, type);
}

}  // namespace
