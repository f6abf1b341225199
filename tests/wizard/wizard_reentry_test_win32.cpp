// The install page while a step waits: a tick never runs inside another tick, and every window
// the installer opens belongs to the wizard, which is disabled behind it.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "setup_owner_window.h"
#include "wizard_driver.h"
#include "wizard_ids.h"

namespace {

BOOL CALLBACK CollectQuestion(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  HWND text = GetDlgItem(window, 0xFFFF);  // a message box's text
  if (process == GetCurrentProcessId() && IsWindowVisible(window) && text &&
      Text(text) == L"Do you really want to cancel?") {
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  }
  return TRUE;
}

// The cancel questions' message boxes that are up.
std::vector<HWND> Questions() {
  std::vector<HWND> found;
  EnumWindows(CollectQuestion, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Presses `answer` in every cancel question that is up; true when none is.
bool AnswerQuestions(int answer) {
  const std::vector<HWND> open = Questions();
  for (HWND question : open) Press(question, answer);
  return open.empty();
}

class WizardReentryTest : public WizardTestBase {
 protected:
  void SetUp() override {
    WizardTestBase::SetUp();
    OnlyTheInstallPage();
    // Real message boxes: their own message loop delivers the page's timer and the posted
    // commands, as on a player's machine.
    SetSetupMessageHandler([this](const SetupMessage& m) {
      ++questions;
      return MessageBoxW(static_cast<HWND>(m.owner), m.text.c_str(), m.caption.c_str(), m.flags);
    });
    services.findDisc = [this](CSetupObject&, const CCdRom&, std::wstring& root) {
      if (!discArrived) return false;
      root = L"E:\\";
      return true;
    };
    // Step 11 waits once for a disc in the real insert-disc dialog, as the engine does; a
    // cancelled wait ends the installation with ERROR.
    services.runInstallStep = [this] {
      const int depth = ++depth_;
      deepest = std::max(deepest.load(), depth);
      ++ticks;
      switch (setup.installStep) {
        case 10:
          setup.installStep = 11;
          break;
        case 11:
          if (discResult == 0) {
            CCdRom disc(L"DISC 2", L"", L"");
            std::wstring root;
            discResult = RunInsertCdRomDialog(setup, disc, root);
            if (discResult != IDOK) {
              setup.resultCode = kResultError;
              setup.installStep = 100;
            }
          } else {
            setup.installStep = 12;
          }
          break;
        default:
          setup.installStep = 100;
      }
      --depth_;
      return true;
    };
  }

  std::atomic<bool> discArrived{false};
  std::atomic<int> deepest{0};
  std::atomic<int> questions{0};
  INT_PTR discResult = 0;

 private:
  int depth_ = 0;
};

TEST_F(WizardReentryTest, CancelWhileTheDiscIsDue) {
  const struct {
    const char* name;
    int answer;
    INT_PTR discResult;
    int32_t resultCode;
  } cases[] = {
      // No: the tick keeps waiting for the disc; once it is in, the installation goes on.
      {"No, then the disc arrives", IDNO, IDOK, kResultOk},
      // Yes: the wait ends at once as the dialog's Cancel would, and the installation with ERROR.
      {"Yes", IDYES, IDCANCEL, kResultError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    setup.installStep = 1;
    setup.resultCode = kResultOk;
    discArrived = false;
    deepest = 0;
    questions = 0;
    discResult = 0;
    Install();
    HWND wizard = nullptr, dialogOwner = nullptr, questionOwner = nullptr;
    bool usableBehindTheDialog = true, waitedAfterNo = false;
    bool result = false;
    std::atomic<bool> wizardDone{false};
    {
      DriverThread driver([&] {
        ASSERT_TRUE(WaitUntil([&] { return (wizard = FindWizard()) != nullptr; }));
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (dialog = FindDialogWith(IDC_CDROM_TEXT)) != nullptr; }));
        dialogOwner = GetWindow(dialog, GW_OWNER);
        usableBehindTheDialog = IsWindowEnabled(wizard) != FALSE;
        // A click cannot reach the disabled wizard; a tool's posted Cancel can.
        Press(wizard, IDCANCEL);
        HWND question = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return !Questions().empty(); }));
        question = Questions().front();
        questionOwner = GetWindow(question, GW_OWNER);
        Press(wizard, IDCANCEL);  // a second Cancel while the question is up asks nothing more
        Sleep(300);
        // The answer goes to every question that is up (one, unless the second Cancel asked again).
        WaitUntil([&] { return AnswerQuestions(c.answer); }, 3000);
        if (c.answer == IDNO) {
          Sleep(600);  // six periods of the page's timer
          waitedAfterNo = IsWindow(dialog) != FALSE;
          discArrived = true;
        }
        // After Yes the disc never arrives and nobody presses the dialog's Cancel: only the Yes
        // can end its wait (discResult then says IDCANCEL).
        WaitUntil([&] { return !IsWindow(dialog); }, 6000);
        // Should a tick have run inside another, whatever it left open is answered, so that the
        // test ends with its findings instead of waiting for ever.
        WaitUntil([&] {
          AnswerQuestions(IDNO);
          if (HWND extra = FindDialogWith(IDC_CDROM_TEXT)) Press(extra, IDCANCEL);
          return wizardDone.load();
        }, 20000);
      });
      result = RunWizard(setup);
      wizardDone = true;
    }
    EXPECT_EQ(deepest, 1) << "a tick ran inside another";
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(discResult, c.discResult);
    EXPECT_EQ(setup.resultCode, c.resultCode);
    EXPECT_TRUE(result);  // the install page ended the wizard at the final step either way
    EXPECT_EQ(setup.installStep, 100);
    EXPECT_EQ(dialogOwner, wizard);
    EXPECT_EQ(questionOwner, wizard);
    EXPECT_FALSE(usableBehindTheDialog);
    if (c.answer == IDNO) {
      EXPECT_TRUE(waitedAfterNo) << "the tick waiting for the disc must go on waiting";
    }
    EXPECT_EQ(SetupOwnerWindow(), nullptr);
  }
}

}  // namespace
