// The sheet: which pages appear for which settings, the buttons, cancel and close.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include "wizard_driver.h"
#include "wizard_ids.h"

namespace {

// The tests share one shape: RunWizard blocks the test's thread until the wizard ends, while a
// DriverThread lambda waits for windows and presses buttons. The driver object lives in an inner
// block, so it is destroyed before the expectations read what its lambda stored.
class WizardSequenceTest : public WizardTestBase {};

// pages and titles run in parallel: titles[i] is the title expected on pages[i], so both lists
// need the same length. The four flags and the DirectX mode are copied into the setup before the
// wizard starts.
struct SequenceCase {
  const char* name;
  bool welcome, info, licence, fixedFolder;
  DirectXMode directX;
  std::vector<int> pages;
  std::vector<std::wstring> titles;
};

TEST_F(WizardSequenceTest, PagesFollowTheSettings) {
  // A fixed folder drops the folder page, and both Silent and No drop the DirectX page. The
  // information page shares the title "Licence" with the licence page, so the title alone cannot
  // tell those two apart.
  const SequenceCase cases[] = {
      {"defaults", true, false, false, false, DirectXMode::Dialog,
       {IDD_WIZARD_ALL_USERS, IDD_WIZARD_DIR, IDD_WIZARD_DRX, IDD_WIZARD_SETUP},
       {L"Welcome", L"Folder", L"DirectX", L"Installing"}},
      {"texts, fixed folder, silent DirectX", true, true, true, true, DirectXMode::Silent,
       {IDD_WIZARD_ALL_USERS, IDD_WIZARD_INFO, IDD_WIZARD_LICENCE, IDD_WIZARD_SETUP},
       {L"Welcome", L"Licence", L"Licence", L"Installing"}},
      {"no DirectX, no welcome", false, false, false, false, DirectXMode::No,
       {IDD_WIZARD_DIR, IDD_WIZARD_SETUP}, {L"Folder", L"Installing"}},
  };
  for (const SequenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    setup.showWelcomePage = c.welcome;
    setup.showInfoPage = c.info;
    setup.showLicensePage = c.licence;
    setup.fixedInstallFolder = c.fixedFolder;
    setup.directXMode = c.directX;
    // The cases share one setup, and a finished run leaves installStep at 100, so it goes back to
    // 1 before the next case.
    setup.installStep = 1;
    ticks = 0;
    holdCopying = true;  // keep the install page up until it has been seen
    Install();

    std::vector<int> seen;
    std::vector<std::wstring> titles;
    bool result = false;
    {
      // ASSERT_TRUE inside the lambda returns from the lambda only; the expectations after
      // RunWizard still run once the wizard has ended.
      DriverThread driver([&] {
        HWND sheet = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
        for (size_t i = 0; i < c.pages.size(); ++i) {
          ASSERT_TRUE(WaitForPage(sheet, c.pages[i])) << "page " << i;
          // Buttons are posted after the page change; the title is localized with them.
          const bool last = i + 1 == c.pages.size();
          // With four pages the first has no Back, the two in the middle have it, and the install
          // page at the end has neither Back nor Next.
          const bool back = i > 0 && !last;
          const bool next = !last && c.pages[i] != IDD_WIZARD_LICENCE;  // licence: only after "agree"
          // Page, buttons and title do not change at the same moment, so the wait asks for all
          // three conditions together instead of reading them once, when they could still be the
          // previous page's.
          ASSERT_TRUE(WaitUntil([&] {
            return IsEnabled(sheet, 0x3024) == next && IsEnabled(sheet, 0x3023) == back && Text(sheet) == c.titles[i];
          })) << c.name << " page " << i << " active " << ActivePageTemplate(sheet) << ": next " << IsEnabled(sheet, 0x3024) << " back " << IsEnabled(sheet, 0x3023);
          seen.push_back(ActivePageTemplate(sheet));
          titles.push_back(Text(sheet));
          if (c.pages[i] == IDD_WIZARD_LICENCE) Click(GetDlgItem(ActivePage(sheet), IDC_LICENCE_AGREE));
          if (!last) {
            if (c.pages[i] == IDD_WIZARD_LICENCE) {
              // Agreeing is what enables Next here, so the press waits until the button has
              // reacted.
              ASSERT_TRUE(WaitUntil([&] { return IsEnabled(sheet, 0x3024); }));
            }
            Press(sheet, 0x3024);
          }
        }
        // Released only after the install page has been recorded; earlier, the installation could
        // finish and take the sheet away before its title and buttons were read.
        holdCopying = false;
      });
      result = RunWizard(setup);
    }
    EXPECT_TRUE(result);
    EXPECT_EQ(seen, c.pages);
    EXPECT_EQ(titles, c.titles);
    EXPECT_EQ(setup.installStep, 100);
    EXPECT_TRUE(Messages().empty());
  }
}

// Returning TRUE keeps the enumeration going. The list parameter carries the address of the
// caller's vector, which stays valid because EnumChildWindows returns only after the last
// callback.
BOOL CALLBACK CollectChild(HWND child, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(child);
  return TRUE;
}

// Every text of the sheet and of every page shown so far, for "$" placeholders left unreplaced.
bool HasPlaceholder(HWND sheet) {
  // The sheet goes in first because EnumChildWindows reports only descendants, and the sheet's own
  // title can hold a placeholder too. Descendants of every depth are reported, hidden ones
  // included, so controls inside the pages are covered.
  std::vector<HWND> windows{sheet};
  EnumChildWindows(sheet, CollectChild, reinterpret_cast<LPARAM>(&windows));
  for (HWND window : windows) {
    if (Text(window).find(L'$') != std::wstring::npos) return true;
  }
  return false;
}

TEST_F(WizardSequenceTest, PressButtonChangesPagesAsClicksDo) {
  // Tools and pages press the wizard's buttons with PSM_PRESSBUTTON, which changes the page
  // without a button command: the new page must get its localized texts, its title and its
  // buttons all the same.
  const struct {
    const char* name;
    void (*press)(HWND sheet, bool next);
  } ways[] = {
      {"clicks", [](HWND sheet, bool next) { Press(sheet, next ? 0x3024 : 0x3023); }},
      {"PSM_PRESSBUTTON",
       [](HWND sheet, bool next) { PostMessageW(sheet, PSM_PRESSBUTTON, next ? PSBTN_NEXT : PSBTN_BACK, 0); }},
  };
  // Each row is the state expected after its press. The route returns to the welcome page and to
  // the folder page with Back and then goes forward again, so pages are checked on a repeated
  // visit as well as on the first.
  const struct {
    bool next;  // the button pressed to get here (false: Back)
    int page;
    const wchar_t* title;
    bool backEnabled, nextEnabled;
  } moves[] = {
      {true, IDD_WIZARD_DIR, L"Folder", true, true},       {false, IDD_WIZARD_ALL_USERS, L"Welcome", false, true},
      {true, IDD_WIZARD_DIR, L"Folder", true, true},       {true, IDD_WIZARD_DRX, L"DirectX", true, true},
      {false, IDD_WIZARD_DIR, L"Folder", true, true},      {true, IDD_WIZARD_DRX, L"DirectX", true, true},
      {true, IDD_WIZARD_SETUP, L"Installing", false, false},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    // The second way would otherwise start at step 100, where the first one ended.
    setup.installStep = 1;
    holdCopying = true;
    Install();
    bool result = false;
    {
      DriverThread driver([&] {
        HWND sheet = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
        ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_ALL_USERS));
        // The first move is a Next, so it must not be sent before the welcome page has its button
        // enabled.
        ASSERT_TRUE(WaitUntil([&] { return IsEnabled(sheet, 0x3024); }));
        for (const auto& move : moves) {
          way.press(sheet, move.next);
          ASSERT_TRUE(WaitUntil([&] {
            return ActivePageTemplate(sheet) == move.page && Text(sheet) == move.title &&
                   IsEnabled(sheet, 0x3023) == move.backEnabled && IsEnabled(sheet, 0x3024) == move.nextEnabled &&
                   !HasPlaceholder(sheet);
          })) << "to page " << move.page << ": now " << ActivePageTemplate(sheet) << " titled \""
              << testing::PrintToString(Text(sheet)) << "\", back " << IsEnabled(sheet, 0x3023) << ", next "
              << IsEnabled(sheet, 0x3024) << ", placeholders " << HasPlaceholder(sheet);
        }
        holdCopying = false;
      });
      result = RunWizard(setup);
    }
    EXPECT_TRUE(result);
    EXPECT_EQ(setup.installStep, 100);
  }
}

TEST_F(WizardSequenceTest, OnlyTheInstallPageStartsAtOnceWithoutBackOrNext) {
  setup.showWelcomePage = false;
  setup.fixedInstallFolder = true;
  setup.directXMode = DirectXMode::No;
  holdCopying = true;
  Install();
  // Starts as true so that a driver that gives up before reading the buttons fails the test.
  bool backOrNext = true;
  bool result = false;
  {
    DriverThread driver([&] {
      HWND sheet = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_SETUP));
      ASSERT_TRUE(WaitUntil([&] { return ticks > 2; }));  // installing without any press
      backOrNext = IsEnabled(sheet, 0x3023) || IsEnabled(sheet, 0x3024);
      holdCopying = false;
    });
    result = RunWizard(setup);
  }
  EXPECT_TRUE(result);
  EXPECT_FALSE(backOrNext);
}

// Before the install page, Cancel needs no confirmation: no message appears and no installation
// step has run.
TEST_F(WizardSequenceTest, CancelBeforeTheInstallPageEndsAtOnce) {
  Install();
  bool result = true;
  {
    DriverThread driver([&] {
      HWND sheet = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_ALL_USERS));
      Press(sheet, IDCANCEL);
    });
    result = RunWizard(setup);
  }
  EXPECT_FALSE(result);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(ticks, 0);
}

TEST_F(WizardSequenceTest, CancelOnTheInstallPageAsksAndContinuesOnNo) {
  setup.showWelcomePage = false;
  setup.fixedInstallFolder = true;
  setup.directXMode = DirectXMode::No;
  holdCopying = true;
  Install();
  // The answer is set before the wizard runs, because the question is asked while RunWizard blocks
  // this thread.
  Answer({IDNO});
  int ticksAfterNo = 0;
  bool result = false;
  {
    DriverThread driver([&] {
      HWND sheet = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
      ASSERT_TRUE(WaitUntil([&] { return ticks > 1; }));
      Press(sheet, IDCANCEL);
      ASSERT_TRUE(WaitUntil([&] { return Messages().size() == 1; }));
      // Counting starts once the question has been recorded. If ticks is 5 then, the wait ends at
      // 8 or later, so ticksAfterNo is at least 3.
      const int at = ticks;
      ASSERT_TRUE(WaitUntil([&] { return ticks > at + 2; }));  // the installation goes on
      ticksAfterNo = ticks - at;
      holdCopying = false;
    });
    result = RunWizard(setup);
  }
  EXPECT_TRUE(result);
  EXPECT_GT(ticksAfterNo, 2);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].text, L"Do you really want to cancel?");
  // MB_DEFBUTTON2 makes No the default button, so pressing Enter at once does not cancel the
  // installation.
  EXPECT_EQ(Messages()[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
}

TEST_F(WizardSequenceTest, ConfirmedCancelOnTheInstallPageEndsAndStopsTheSound) {
  setup.showWelcomePage = false;
  setup.fixedInstallFolder = true;
  setup.directXMode = DirectXMode::No;
  holdCopying = true;
  std::filesystem::create_directories(scratch + L"data");
  // The file holds four letters and no sound data; the test checks that the sound is stopped, not
  // that it is heard.
  std::ofstream(std::filesystem::path(scratch + L"data\\setup.wav")) << "RIFF";
  Install();
  Answer({IDYES});
  bool result = true;
  {
    DriverThread driver([&] {
      HWND sheet = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
      ASSERT_TRUE(WaitUntil([&] { return ticks > 1; }));
      // holdCopying stays true to the end, so the confirmed Cancel has to end the wizard, not a
      // finished installation.
      Press(sheet, IDCANCEL);
    });
    result = RunWizard(setup);
  }
  EXPECT_FALSE(result);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_LT(setup.installStep, 100);  // left while copying
  EXPECT_GE(soundsStopped, 1);
}

TEST_F(WizardSequenceTest, CloseFromTheTitleBarAsksOnEveryPage) {
  Install();
  // The answers are used in order: No for the first close, Yes for the second.
  Answer({IDNO, IDYES});
  bool stayedAfterNo = false;
  bool result = true;
  {
    DriverThread driver([&] {
      HWND sheet = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (sheet = FindWizard()) != nullptr; }));
      ASSERT_TRUE(WaitForPage(sheet, IDD_WIZARD_ALL_USERS));
      // This is the command the title bar's close button sends. Unlike the Cancel button, it
      // brings up the question even on the welcome page.
      PostMessageW(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
      ASSERT_TRUE(WaitUntil([&] { return Messages().size() == 1; }));
      // Gives the sheet time to close, should it do so in spite of the No, before the check that
      // it is still on the same page.
      Sleep(200);
      stayedAfterNo = IsWindow(sheet) && ActivePageTemplate(sheet) == IDD_WIZARD_ALL_USERS;
      PostMessageW(sheet, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    result = RunWizard(setup);
  }
  EXPECT_TRUE(stayedAfterNo);
  EXPECT_FALSE(result);
  // An ASSERT, because the next line reads the second message and must not run when there is none.
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[1].text, L"Do you really want to cancel?");
}

}  // namespace
