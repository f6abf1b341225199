// Shell links in the real shell folders of the prefix, read back through the shell.
#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "install_log.h"
#include "integration_fixture_win32.h"
#include "shortcuts.h"

namespace {

// Creates start menu, desktop and Send To links from lists of CSetupFileItem records, then checks
// the .lnk files on disk and the undo entries in the log groups. Record builds the list items,
// ShellPath finds the real folders, and ReadLink loads a saved link back through COM into
// LinkContents. The fixture initialises COM before each test, and its TearDown rolls back the
// links, as most of them land in the real shell folders. One test swaps the folder lookup for a
// scratch folder.
struct LinkContents {
  std::wstring path, arguments, workingFolder, description;
};

// Needs COM to be initialised by the caller. Returns false, with out untouched, when the link
// object cannot be made or the file cannot be loaded.
bool ReadLink(const std::wstring& linkPath, LinkContents& out) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* file = nullptr;
  // Load runs only if QueryInterface succeeded; otherwise file stays null, which is why its
  // release below is guarded.
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ));
  wchar_t text[MAX_PATH * 2] = {};
  if (ok) {
    // SLGP_RAWPATH returns the path as stored, without expanding environment variables. The one
    // buffer serves all four reads, so each text is copied out before the next call.
    link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
    out.path = text;
    link->GetArguments(text, MAX_PATH * 2);
    out.arguments = text;
    link->GetWorkingDirectory(text, MAX_PATH * 2);
    out.workingFolder = text;
    link->GetDescription(text, MAX_PATH * 2);
    out.description = text;
  }
  if (file) file->Release();
  link->Release();
  return ok;
}

std::wstring ShellPath(int csidl) {
  // Zeroed so that a failed lookup gives an empty string instead of stray characters.
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// The record reuses general file fields: sourceName holds the caption, destination the target
// relative to the install folder, and extraText the arguments.
std::unique_ptr<CSetupFileItem> Record(const std::wstring& caption, const std::wstring& target,
                                       const std::wstring& arguments, StringList groups) {
  auto item = std::make_unique<CSetupFileItem>();
  item->sourceName = caption;
  item->destination = target;
  item->extraText = arguments;
  item->logGroups = std::move(groups);
  return item;
}

class Shortcuts : public ::testing::Test {
protected:
  void SetUp() override {
    CoInitialize(nullptr);
    setup_.installFolder = L"C:\\Games\\Veskar";
    AddLogGroup(setup_, L"Uninstall.log", L"unused", {L"Uninstall.log"}, true);
    AddLogGroup(setup_, L"Addon.log", L"unused2", {L"Uninstall.log", L"Addon.log"}, false);
  }
  void TearDown() override {
    // Comes before CoUninitialize, so COM is still available while the links are undone.
    RollbackInstallation(setup_);
    CoUninitialize();
  }
  CSetupObject setup_;
};

TEST_F(Shortcuts, StartMenuLinksCarryTargetArgumentsFolderAndCaption) {
  const std::wstring menu = UniqueName(L"IntegMenu");
  setup_.startMenuFolderName = menu;
  setup_.startMenuShortcuts.push_back(Record(L"Veskar: Editor", L"bin\\editor.exe", L"-edit -x", {L"Uninstall.log"}));
  setup_.startMenuShortcuts.push_back(Record(L"Readme", L"readme.txt", L"", {L"Uninstall.log", L"Addon.log"}));
  CreateStartMenuShortcuts(setup_);

  const std::wstring programs = ShellPath(ShellFolder::kPrograms);
  const std::wstring folder = programs + L"\\" + menu;
  // A colon is not allowed in a file name and becomes a blank, hence two blanks in "Veskar
  // Editor.lnk". The description keeps the caption unchanged.
  const std::wstring editor = folder + L"\\Veskar  Editor.lnk";
  ASSERT_TRUE(FileExists(editor));
  LinkContents link;
  ASSERT_TRUE(ReadLink(editor, link));
  EXPECT_EQ(link.path, L"C:\\Games\\Veskar\\bin\\editor.exe");
  EXPECT_EQ(link.arguments, L"-edit -x");
  // The working folder is the target's own folder: bin for bin\editor.exe, the install folder
  // itself for readme.txt.
  EXPECT_EQ(link.workingFolder, L"C:\\Games\\Veskar\\bin");
  EXPECT_EQ(link.description, L"Veskar: Editor");
  ASSERT_TRUE(ReadLink(folder + L"\\Readme.lnk", link));
  EXPECT_EQ(link.workingFolder, L"C:\\Games\\Veskar");

  // The shell's own folder is not the installation's: only the sub-folder is recorded.
  EXPECT_EQ(FindGroup(setup_, L"Uninstall.log")->entries,
            (StringList{L"D:" + folder, L"F:" + editor, L"F:" + folder + L"\\Readme.lnk"}));
  // The add-on's log lists only what its own record made, plus the folder, which both logs need.
  // In Uninstall.log that folder appears once although two links share it.
  EXPECT_EQ(FindGroup(setup_, L"Addon.log")->entries, (StringList{L"D:" + folder, L"F:" + folder + L"\\Readme.lnk"}));

  RollbackInstallation(setup_);
  EXPECT_FALSE(FileExists(editor));
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_TRUE(FolderExists(programs));
}

// A link name (or menu folder) from the kit that climbs out of its shell folder, say into the
// Startup folder, makes no link; the others in the list are still made.
TEST_F(Shortcuts, LinkNamesOutsideTheirFolderMakeNoLink) {
  const std::wstring menu = UniqueName(L"IntegMenu"), planted = UniqueName(L"IntegStartup");
  setup_.startMenuFolderName = menu;
  // Joined to the menu folder this would be Programs\<menu>\..\Startup\<planted>.lnk, which
  // resolves to the Startup folder beside the menu.
  setup_.startMenuShortcuts.push_back(Record(L"..\\Startup\\" + planted, L"game.exe", L"", {L"Uninstall.log"}));
  setup_.startMenuShortcuts.push_back(Record(L"Play", L"game.exe", L"", {L"Uninstall.log"}));
  setup_.desktopShortcuts.push_back(Record(L"..\\" + planted, L"game.exe", L"", {L"Uninstall.log"}));
  CreateStartMenuShortcuts(setup_);
  CreateDesktopShortcuts(setup_);
  const std::wstring programs = ShellPath(ShellFolder::kPrograms);
  EXPECT_FALSE(FileExists(programs + L"\\Startup\\" + planted + L".lnk"));
  EXPECT_FALSE(FileExists(ShellPath(CSIDL_DESKTOPDIRECTORY) + L"\\..\\" + planted + L".lnk"));
  EXPECT_TRUE(FileExists(programs + L"\\" + menu + L"\\Play.lnk"));

  // A menu folder that climbs out makes no links at all.
  RollbackInstallation(setup_);
  setup_.desktopShortcuts.clear();
  // The start menu records from above are still in the list, so a followed path would put Play.lnk
  // into Startup.
  setup_.startMenuFolderName = L"..\\Startup";
  CreateStartMenuShortcuts(setup_);
  EXPECT_FALSE(FileExists(programs + L"\\Startup\\Play.lnk"));
}

TEST_F(Shortcuts, AllUsersGoToTheCommonFoldersAndSendToStaysPersonal) {
  setup_.allUsers = 1;
  const std::wstring menu = UniqueName(L"IntegCommon");
  const std::wstring caption = UniqueName(L"IntegLink");
  setup_.startMenuFolderName = menu;
  setup_.startMenuShortcuts.push_back(Record(caption, L"game.exe", L"", {L"Uninstall.log"}));
  setup_.desktopShortcuts.push_back(Record(caption, L"game.exe", L"", {L"Uninstall.log"}));
  setup_.sendToShortcuts.push_back(Record(caption, L"game.exe", L"", {L"Uninstall.log"}));
  CreateStartMenuShortcuts(setup_);
  CreateDesktopShortcuts(setup_);
  CreateSendToShortcuts(setup_);
  EXPECT_TRUE(FileExists(ShellPath(ShellFolder::kCommonPrograms) + L"\\" + menu + L"\\" + caption + L".lnk"));
  EXPECT_TRUE(FileExists(ShellPath(ShellFolder::kCommonDesktopFolder) + L"\\" + caption + L".lnk"));
  EXPECT_FALSE(FileExists(ShellPath(ShellFolder::kDesktopFolder) + L"\\" + caption + L".lnk"));
  // Send To is looked up in the user's own folder even with allUsers set to 1.
  EXPECT_TRUE(FileExists(ShellPath(ShellFolder::kSendTo) + L"\\" + caption + L".lnk"));

  setup_.allUsers = 0;
  // The new name sets this link apart from the one the first call put on the common desktop.
  setup_.desktopShortcuts[0]->sourceName = caption + L"Mine";
  CreateDesktopShortcuts(setup_);
  EXPECT_TRUE(FileExists(ShellPath(ShellFolder::kDesktopFolder) + L"\\" + caption + L"Mine.lnk"));
}

// ScratchShellFolder receives only a folder number, so the path has to reach it through a global.
// It ignores the number: every shell folder becomes the same scratch folder.
std::wstring g_scratchShellFolder;
std::wstring ScratchShellFolder(int) { return g_scratchShellFolder; }

TEST_F(Shortcuts, AFolderThatCannotBeCreatedEndsTheList) {
  g_scratchShellFolder = MakeScratchFolder(L"IntegShell");
  const ShellFolderLookup previous = SetShellFolderLookup(ScratchShellFolder);
  // A file where the start-menu folder should be.
  const std::wstring blocker = g_scratchShellFolder + L"\\Blocked";
  // An empty file with the folder's name makes creating the folder fail. The handle is closed at
  // once, as only the file's presence matters.
  CloseHandle(CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  setup_.startMenuFolderName = L"Blocked";
  setup_.startMenuShortcuts.push_back(Record(L"One", L"one.exe", L"", {L"Uninstall.log"}));
  setup_.startMenuShortcuts.push_back(Record(L"Two", L"two.exe", L"", {L"Uninstall.log"}));
  CreateStartMenuShortcuts(setup_);
  // Neither the folder nor a link was recorded, so the undo has nothing to remove that was not
  // made.
  EXPECT_TRUE(FindGroup(setup_, L"Uninstall.log")->entries.empty());

  // A record without log groups still gets its folder and link, recorded nowhere.
  setup_.startMenuFolderName = L"Free\\Deeper";
  setup_.startMenuShortcuts.clear();
  setup_.startMenuShortcuts.push_back(Record(L"Three", L"three.exe", L"", {}));
  CreateStartMenuShortcuts(setup_);
  EXPECT_TRUE(FileExists(g_scratchShellFolder + L"\\Free\\Deeper\\Three.lnk"));
  EXPECT_TRUE(FindGroup(setup_, L"Uninstall.log")->entries.empty());
  // Puts the real lookup back, so that later tests reach the real shell folders again.
  SetShellFolderLookup(previous);
  RemoveTree(g_scratchShellFolder);
}

// For the outside check of the link format: saves one link where INTEG_LINK_OUT says.
TEST(ShortcutFile, SavedForTheOutsideParser) {
  char out[MAX_PATH] = {};
  // Returns 0 when the variable is not set, so an ordinary run skips this test.
  if (GetEnvironmentVariableA("INTEG_LINK_OUT", out, MAX_PATH) == 0) GTEST_SKIP() << "INTEG_LINK_OUT not set";
  // This test has no fixture, so it must initialise COM itself before the link is created.
  CoInitialize(nullptr);
  // Widens byte by byte without a code page, so the given path has to be plain ASCII.
  std::wstring path(out, out + strlen(out));
  EXPECT_TRUE(CreateShellLink(path, L"C:\\Games\\Veskar\\bin\\game.exe", L"Veskar: Editor", L"-window -safe"));
  CoUninitialize();
}

}  // namespace
