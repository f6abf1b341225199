// The result dialog and the insert-disc dialog.
#include "wizard_driver.h"
#include "wizard_ids.h"

namespace {

// Show() opens the modal dialog on the test's thread while a driver thread reads its state and
// closes it, so the tests can check the state from before the close against what the dialog stored
// in setup.
class ResultDialogTest : public WizardTestBase {
 protected:
  // shown, checked and captions are indexed by action and not by control number; above is the
  // control that OK is expected to sit under.
  struct Observed {
    std::vector<bool> shown, checked;
    std::vector<std::wstring> captions;
    std::wstring title, message;
    RECT ok{}, client{}, above{};
  };
  // Shows the dialog; `finish` closes it (from the driver thread) after the state was observed.
  Observed Show(const std::function<void(HWND)>& finish, int aboveId) {
    Observed o;
    {
      // The driver starts first because ShowResultDialog does not return until the dialog is
      // closed. It writes into o by reference, so its scope ends before o is returned.
      DriverThread driver([&] {
        HWND dialog = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (dialog = FindDialogWith(IDC_RESULT_MESSAGE)) != nullptr; }));
        for (int i = 0; i < 10; ++i) {
          // Actions 0 to 7 use controls 1023 to 1030, but the last two are swapped: action 8 is
          // control 1032 and action 9 is 1031.
          HWND box = GetDlgItem(dialog, i < 8 ? 1023 + i : (i == 8 ? 1032 : 1031));
          o.shown.push_back(IsShown(box));
          o.checked.push_back(SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED);
          o.captions.push_back(Text(box));
        }
        o.title = Text(dialog);
        o.message = Text(GetDlgItem(dialog, IDC_RESULT_MESSAGE));
        o.ok = ClientRectOf(dialog, IDOK);
        o.above = ClientRectOf(dialog, aboveId);
        GetClientRect(dialog, &o.client);
        // Comes last, since the controls cannot be read once the dialog is gone.
        finish(dialog);
      });
      // True is expected for both ways of closing used here, OK and the close command; only the
      // stored states tell them apart.
      EXPECT_TRUE(ShowResultDialog(setup));
    }
    return o;
  }
};

TEST_F(ResultDialogTest, NoActionsPutsOkBelowTheMessage) {
  // Without actions no box is shown, so the message is the control above OK.
  const Observed o = Show([](HWND d) { Press(d, IDOK); }, IDC_RESULT_MESSAGE);
  EXPECT_EQ(o.title, L"Done");
  EXPECT_EQ(o.message, L"Quellon is installed.");
  for (bool shown : o.shown) EXPECT_FALSE(shown);
  EXPECT_EQ(o.ok.top, o.above.bottom + 7);
  EXPECT_EQ(o.client.bottom, o.ok.bottom + 7);
}

TEST_F(ResultDialogTest, CheckedBoxesCaptionsAndTicks) {
  // The sign in the second field sets the tick at the start, and the text after the bar is the
  // caption. The third line has no bar: its box stays hidden and its state stays 0 despite the
  // plus.
  setup.finalActions = {L"O:+:D:readme.txt|Read me", L"E:-:D:game.exe|Play now", L"W:+:D:nobar"};
  const Observed o = Show([](HWND d) { Press(d, IDOK); }, IDC_RESULT_ACTION2);
  EXPECT_EQ(o.shown, (std::vector<bool>{true, true, false, false, false, false, false, false, false, false}));
  EXPECT_EQ(o.checked[0], true);
  EXPECT_EQ(o.checked[1], false);
  EXPECT_EQ(o.captions[0], L"Read me");
  EXPECT_EQ(o.captions[1], L"Play now");
  // The last examined action decides the layout, shown or not.
  EXPECT_EQ(o.ok.top, o.above.bottom + 7);
  EXPECT_EQ(setup.finalActionStates[0], 1);
  EXPECT_EQ(setup.finalActionStates[1], 0);
  EXPECT_EQ(setup.finalActionStates[2], 0);
}

TEST_F(ResultDialogTest, ClosingWithoutOkStoresNothing) {
  setup.finalActions = {L"O:+:D:readme.txt|Read me"};
  // Posted and not sent, so the driver thread does not wait inside the dialog's closing. The box
  // is ticked at that moment, yet the state stays 0 because ticks are stored on OK.
  const Observed o = Show([](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDC_RESULT_ACTION0);
  EXPECT_TRUE(o.checked[0]);
  EXPECT_EQ(setup.finalActionStates[0], 0);
}

TEST_F(ResultDialogTest, NineActionsUseControl1032AndShrinkTheDialog) {
  // Nine actions fill the eight controls in sequence and one more, the first case in which the
  // swapped numbers matter.
  for (int i = 0; i < 9; ++i) setup.finalActions.push_back(L"O:+:D:f" + std::to_wstring(i) + L"|Action " + std::to_wstring(i));
  const Observed o = Show([](HWND d) { Press(d, IDOK); }, IDC_RESULT_ACTION8);
  EXPECT_TRUE(o.shown[8]);  // control 1032
  EXPECT_FALSE(o.shown[9]);  // control 1031
  EXPECT_EQ(o.captions[8], L"Action 8");
  EXPECT_EQ(o.ok.top, o.above.bottom + 7);
  EXPECT_EQ(o.client.bottom, o.ok.bottom + 7);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(setup.finalActionStates[i], 1) << i;
}

class InsertDiscTest : public WizardTestBase {};

TEST_F(InsertDiscTest, ClosesByItselfWhenTheDiscArrives) {
  // Atomic because the driver thread and the disc search both use them while the dialog is open.
  std::atomic<bool> arrived{false};
  std::atomic<int> probes{0};
  services.findDisc = [&](CSetupObject&, const CCdRom& disc, std::wstring& root) {
    // Counted before the answer is chosen, so the look that finds the disc is included in the
    // total.
    ++probes;
    EXPECT_EQ(disc.volumeLabel, L"DISC 2");
    if (!arrived) return false;
    root = L"E:\\";
    return true;
  };
  Install();
  CCdRom disc(L"DISC 2", L"", L"");
  std::wstring root;
  std::wstring text;
  DWORD closedAfter = 0;
  int probesBefore = 0;
  INT_PTR result = 0;
  {
    DriverThread driver([&] {
      HWND dialog = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (dialog = FindDialogWith(IDC_CDROM_TEXT)) != nullptr; }));
      text = Text(GetDlgItem(dialog, IDC_CDROM_TEXT));
      ASSERT_TRUE(WaitUntil([&] { return probes > 0; }, 5000));  // one look without the disc
      // Read before the disc is reported as arrived. The other way round, the successful look
      // could already be in this count and the check for exactly one more would fail.
      probesBefore = probes;
      arrived = true;
      const DWORD start = GetTickCount();
      // Waits longer than the 4500 ms accepted below, so a late close is measured and fails there
      // with its real time.
      WaitUntil([&] { return !IsWindow(dialog); }, 6000);
      closedAfter = GetTickCount() - start;
    });
    // Blocks here until the dialog closes itself; nobody presses a button in this test.
    result = RunInsertCdRomDialog(setup, disc, root);
  }
  EXPECT_EQ(text, L"Please insert \"DISC 2\".");
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(root, L"E:\\");
  // The next look after the arrival closes it: one period of 2000 ms (plus a busy machine's delay).
  EXPECT_EQ(probes, probesBefore + 1);
  EXPECT_LE(closedAfter, 4500u);
}

TEST_F(InsertDiscTest, CancelReportsCancel) {
  // The disc is never found, so the dialog can end only through the button.
  services.findDisc = [](CSetupObject&, const CCdRom&, std::wstring&) { return false; };
  Install();
  CCdRom disc(L"DISC 3", L"", L"");
  std::wstring root;
  INT_PTR result = 0;
  {
    DriverThread driver([&] {
      HWND dialog = nullptr;
      ASSERT_TRUE(WaitUntil([&] { return (dialog = FindDialogWith(IDC_CDROM_TEXT)) != nullptr; }));
      Press(dialog, IDCANCEL);
    });
    result = RunInsertCdRomDialog(setup, disc, root);
  }
  EXPECT_EQ(result, IDCANCEL);
  // After a cancel the caller gets no drive root, so it has to go by the result.
  EXPECT_TRUE(root.empty());
}

// A real drive whose disc arrives while the dialog waits is driven from outside wine by
// tests/scripts/wizard_e2e.sh: wine learns its drives and their labels when its server starts,
// so a drive cannot be added from inside a running process.

}  // namespace
