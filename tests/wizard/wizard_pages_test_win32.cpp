// The pages before the install page: welcome, texts, licence, directory, DirectX.
#include <filesystem>
#include <fstream>

#include "setup_owner_window.h"
#include "wizard_driver.h"
#include "wizard_ids.h"

namespace {

// Runs the wizard on the test thread while a driver thread acts as the user. Tests choose pages
// with PagesOnly, copy what they see into locals inside RunPages, and check the stored setup after
// it returns.
class WizardPagesTest : public WizardTestBase {
 protected:
  // Runs the wizard; `drive` acts on the sheet. Then a page before the install page is cancelled;
  // on the install page the installation runs to its end.
  void RunPages(const std::function<void(HWND sheet)>& drive) {
    // Must be set before the wizard starts: otherwise the fake engine could finish and close the
    // sheet before the driver has seen the install page.
    holdCopying = true;
    Install();
    {
      // The inner block joins this thread before RunPages returns, so the locals captured by
      // reference outlive it and can be read afterwards without a lock.
      DriverThread driver([&] {
        HWND sheet = nullptr;
        // A failed ASSERT returns from the function it stands in. This extra lambda confines that
        // return, so the cancel and the release below still run and RunWizard can end.
        [&] {
          ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
          drive(sheet);
        }();
        if (sheet && ActivePageTemplate(sheet) != IDD_WIZARD_SETUP) Press(sheet, IDCANCEL);
        // Comes last, so the install page stays open for as long as drive is looking at it.
        holdCopying = false;
      });
      RunWizard(setup);
    }
  }
  // Binary mode writes the bytes unchanged, which the tests with a UTF-8 mark need. The name is
  // relative to the scratch folder, and its parent folders are created.
  void WriteFile(const std::wstring& name, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(scratch + name).parent_path());
    std::ofstream(std::filesystem::path(scratch + name), std::ios::binary) << bytes;
  }
  // The folder page is the inverse of fixedInstallFolder, so dir is negated. The install page has
  // no switch here and follows the chosen ones.
  void PagesOnly(bool welcome, bool info, bool licence, bool dir, bool drx) {
    setup.showWelcomePage = welcome;
    setup.showInfoPage = info;
    setup.showLicensePage = licence;
    setup.fixedInstallFolder = !dir;
    setup.directXMode = drx ? DirectXMode::Dialog : DirectXMode::No;
  }
};

// Button 0x3024 moves to the next page and 0x3023 to the previous one. The forward button must be
// off on entry, follow each choice, and still be on after leaving the page and coming back.
TEST_F(WizardPagesTest, LicenceNextFollowsTheChoiceAndKeepsIt) {
  PagesOnly(true, false, true, true, false);
  WriteFile(L"data\\license", "\xEF\xBB\xBFLicence text");
  std::wstring licenceText;
  RunPages([&](HWND sheet) {
    Press(sheet, 0x3024);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_LICENCE));
    HWND page = ActivePage(sheet);
    ASSERT_TRUE(WaitUntil([&] { return Text(sheet) == L"Licence"; }));
    // Gives the page time to settle before the state is read once; polling would accept the first
    // moment at which the button happened to be off.
    Sleep(100);
    EXPECT_FALSE(IsEnabled(sheet, 0x3024)) << "entered";
    EXPECT_TRUE(IsEnabled(sheet, 0x3023));
    licenceText = Text(GetDlgItem(page, IDC_LICENCE_TEXT));
    Click(GetDlgItem(page, IDC_LICENCE_AGREE));
    EXPECT_TRUE(WaitUntil([&] { return IsEnabled(sheet, 0x3024); })) << "agreed";
    Click(GetDlgItem(page, IDC_LICENCE_DISAGREE));
    EXPECT_TRUE(WaitUntil([&] { return !IsEnabled(sheet, 0x3024); })) << "disagreed";
    Click(GetDlgItem(page, IDC_LICENCE_AGREE));
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(sheet, 0x3024); }));
    Press(sheet, 0x3023);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_ALL_USERS));
    Press(sheet, 0x3024);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_LICENCE));
    Sleep(150);
    EXPECT_TRUE(IsEnabled(sheet, 0x3024)) << "back and returned";
    // The page handle from the first visit still works, since a property sheet hides a page it
    // leaves and keeps its window until the sheet closes.
    EXPECT_EQ(SendMessageW(GetDlgItem(page, IDC_LICENCE_AGREE), BM_GETCHECK, 0, 0), BST_CHECKED);
  });
  EXPECT_EQ(licenceText, L"Licence text");  // no stray mark characters
}

TEST_F(WizardPagesTest, TextsPreferTheLanguageItem) {
  PagesOnly(false, true, false, false, false);
  const struct {
    bool localized;
    const wchar_t* shown;
  } cases[] = {{true, L"English info \u00e9"}, {false, L"Plain info"}};
  for (const auto& c : cases) {
    // Removes the file the first case wrote, so the second case finds just the plain one. In the
    // first case there is nothing to remove, which is not an error.
    std::filesystem::remove(std::filesystem::path(scratch + L"data\\info#English"));
    // C3 A9 is the UTF-8 form of U+00E9, so the expected text also proves the decoding.
    if (c.localized) WriteFile(L"data\\info#English", "English info \xC3\xA9");
    WriteFile(L"data\\info", "\xEF\xBB\xBFPlain info");
    std::wstring shown;
    RunPages([&](HWND sheet) {
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_INFO));
      shown = Text(GetDlgItem(ActivePage(sheet), IDC_INFO_TEXT));
    });
    EXPECT_EQ(shown, c.shown);
  }
}

TEST_F(WizardPagesTest, WelcomeCheckBoxFollowsTheScript) {
  PagesOnly(true, false, false, false, false);
  for (bool offered : {true, false}) {
    setup.offerAllUsers = offered;
    setup.allUsers = 0;
    // Starts as the opposite of the expected value, so the check fails if the driver never gets as
    // far as reading the box.
    bool shown = !offered;
    RunPages([&](HWND sheet) {
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_ALL_USERS));
      HWND box = GetDlgItem(ActivePage(sheet), IDC_ALL_USERS_CHECK);
      shown = IsShown(box);
      if (offered) Click(box);
      Sleep(100);
      // Losing activation stores the box; the next page is the install page here.
      Press(sheet, 0x3024);
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_SETUP));
    });
    EXPECT_EQ(shown, offered);
    // The click turns the box on and the stored value from 0 to 1; without the offer the box is
    // hidden, not clicked, and the value stays 0.
    EXPECT_EQ(setup.allUsers, offered ? 1 : 0);
  }
}

// Goes through one wizard run in order: browse, empty folder, too little space, enough space.
// Messages accumulate over the run, so each wait expects a count one higher than before.
TEST_F(WizardPagesTest, DirectoryPageMessagesAndStoredFolder) {
  PagesOnly(false, false, false, true, false);
  setup.totalInstallSize = 1073741824LL;
  // Written by the driver before it posts the button press and read by the service when the wizard
  // handles that press.
  uint64_t freeBytes = 0;
  services.freeClusterBytes = [&](const std::wstring& root, uint64_t& bytes) {
    EXPECT_EQ(root, L"C:\\");
    bytes = freeBytes;
    return true;
  };
  HWND browseOwner = nullptr, wizard = nullptr;
  services.browseForFolder = [&](HWND owner, const std::wstring& current, const std::wstring& sub,
                                 std::wstring& picked) {
    // The page passes its folder without the trailing backslash. The picked D:\\Games then gets
    // the subfolder appended, giving D:\\Games\\Game in the edit field.
    browseOwner = owner;
    EXPECT_EQ(current, L"C:\\Games\\Quellon");
    EXPECT_EQ(sub, L"Game");
    picked = L"D:\\Games";
    return true;
  };
  std::wstring space, afterBrowse;
  RunPages([&](HWND sheet) {
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_DIR));
    wizard = sheet;
    HWND page = ActivePage(sheet);
    HWND edit = GetDlgItem(page, IDC_DIR_EDIT);
    EXPECT_EQ(Text(edit), L"C:\\Games\\Quellon");
    space = Text(GetDlgItem(page, IDC_DIR_SPACE));

    Click(GetDlgItem(page, IDC_DIR_CHANGE));
    ASSERT_TRUE(WaitUntil([&] { return Text(edit) == L"D:\\Games\\Game"; }));
    afterBrowse = Text(edit);

    // Sent, not posted: the call returns after the text is set, so the press that follows works on
    // the new text.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
    Press(sheet, 0x3024);
    ASSERT_TRUE(WaitUntil([&] { return Messages().size() == 1; }));

    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\Games"));
    freeBytes = 1191601765ULL;  // one byte short
    Press(sheet, 0x3024);
    ASSERT_TRUE(WaitUntil([&] { return Messages().size() == 2; }));
    // A wrong page change could come slightly after the message, so the page is checked after a
    // pause.
    Sleep(100);
    EXPECT_EQ(ActivePageTemplate(sheet), IDD_WIZARD_DIR);

    freeBytes = 1191601766ULL;  // exactly enough
    Press(sheet, 0x3024);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_SETUP));
  });
  // The first figure is the 3 GiB from availableBytes, as freeClusterBytes still reports 0 at this
  // point. The second is 1191601766 / 1073741824 = 1.1097656, the same limit the presses above
  // test to the byte.
  EXPECT_EQ(space, L"3.0000000|1.1097656");
  EXPECT_EQ(afterBrowse, L"D:\\Games\\Game");
  const auto messages = Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, L"Please select a folder.");
  EXPECT_EQ(messages[0].flags, unsigned(MB_ICONEXCLAMATION));
  EXPECT_EQ(messages[1].text, L"Not enough space.");
  // Typed without a trailing backslash, stored with one.
  EXPECT_EQ(setup.installFolder, L"C:\\Games\\");
  // The folder browser and the messages belong to the wizard, which is disabled behind them;
  // once the wizard is gone, nothing owns the installer's windows any more.
  EXPECT_EQ(browseOwner, wizard);
  for (const auto& message : messages) EXPECT_EQ(message.owner, wizard);
  EXPECT_EQ(SetupOwnerWindow(), nullptr);
}

TEST_F(WizardPagesTest, DirectoryPageRefusesOverlongFolders) {
  PagesOnly(false, false, false, true, false);
  RunPages([&](HWND sheet) {
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_DIR));
    HWND edit = GetDlgItem(ActivePage(sheet), IDC_DIR_EDIT);
    // Three characters of drive prefix plus 258 letters make 261, one over the limit.
    const std::wstring tooLong = L"C:\\" + std::wstring(258, L'a');  // 261 characters
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(tooLong.c_str()));
    Press(sheet, 0x3024);
    ASSERT_TRUE(WaitUntil([&] { return Messages().size() == 1; }));
    Sleep(100);
    EXPECT_EQ(ActivePageTemplate(sheet), IDD_WIZARD_DIR);
  });
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, L"Please enter no more than 260 characters.");
  // A refused folder is not stored, so the value from SetUp survives the cancel.
  EXPECT_EQ(setup.installFolder, L"C:\\Games\\Quellon\\");
}

TEST_F(WizardPagesTest, DirectoryPageRefusesDriveAndShareRoots) {
  PagesOnly(false, false, false, true, false);
  // A drive root with and without its backslash, a share root, and a path that becomes the drive
  // root once its .. is resolved.
  const wchar_t* const roots[] = {L"C:\\", L"D:", L"\\\\server\\share\\", L"C:\\Games\\.."};
  RunPages([&](HWND sheet) {
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_DIR));
    HWND edit = GetDlgItem(ActivePage(sheet), IDC_DIR_EDIT);
    size_t shown = 0;
    for (const wchar_t* root : roots) {
      SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(root));
      Press(sheet, 0x3024);
      ASSERT_TRUE(WaitUntil([&] { return Messages().size() == shown + 1; })) << root;
      ++shown;
      Sleep(100);
      EXPECT_EQ(ActivePageTemplate(sheet), IDD_WIZARD_DIR) << root;
    }
    // A proper subfolder in the same run shows that the earlier refusals do not block the page.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"C:\\Games\\Veskar"));
    Press(sheet, 0x3024);
    ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_SETUP));
  });
  const auto messages = Messages();
  // One message for each root; the accepted folder adds none.
  ASSERT_EQ(messages.size(), 4u);
  // The kit's table lacks the key: the English text stands in.
  for (const auto& message : messages) {
    EXPECT_NE(message.text.find(L"cannot be installed in the root of a drive or network share"), std::wstring::npos)
        << message.text;
    EXPECT_EQ(message.flags, unsigned(MB_ICONEXCLAMATION));
  }
  EXPECT_EQ(setup.installFolder, L"C:\\Games\\Veskar\\");
}

TEST_F(WizardPagesTest, DirectXVersionTexts) {
  PagesOnly(false, false, false, false, true);
  const struct {
    uint32_t version, revision;
    const wchar_t* text;
  } cases[] = {
      {0x00040009u, 2308u, L"9.0"},
      {0x00050001u, 0x00020003u, L"5.1.2.3"},
      {0x00030000u, 0u, L"3"},
      {0u, 0u, L"not found"},
  };
  for (const auto& c : cases) {
    setup.directXVersion = c.version;
    setup.directXRevision = c.revision;
    // Set again for each case, because the click in the previous one cleared it.
    setup.installDirectX = true;
    std::wstring shown;
    bool boxChecked = false;
    RunPages([&](HWND sheet) {
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_DRX));
      HWND page = ActivePage(sheet);
      shown = Text(GetDlgItem(page, IDC_DRX_VERSION));
      boxChecked = SendMessageW(GetDlgItem(page, IDC_DRX_SETUP), BM_GETCHECK, 0, 0) == BST_CHECKED;
      // The box starts checked, so one click clears it; the change is expected in setup once the
      // page has been left.
      Click(GetDlgItem(page, IDC_DRX_SETUP));
      Sleep(100);
      Press(sheet, 0x3024);
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_SETUP));
    });
    EXPECT_EQ(shown, c.text);
    EXPECT_TRUE(boxChecked);
    EXPECT_FALSE(setup.installDirectX);
  }
}

}  // namespace
