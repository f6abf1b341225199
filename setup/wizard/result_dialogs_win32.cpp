/*
 * Runs two modal dialogs around the setup configuration. The result dialog shows one check box per
 * usable final action, sizes itself to fit them, and on OK writes the ticks back to the
 * configuration. The insert-disc dialog polls for a disc on a timer and closes itself when the
 * disc turns up. While it waits, a thread-local pointer names it, so that a cancel confirmed
 * elsewhere on the same thread can end it.
 */
#include "result_dialogs.h"

#include "localize_window_texts.h"
#include "setup_owner_window.h"
#include "wizard_ids.h"
#include "wizard_media.h"
#include "wizard_rules.h"

// ---- Result dialog -----------------------------------------------------------------------------

CResultOK::CResultOK(CSetupObject& setup) : CWizDialog(IDD_RESULT_OK), setup_(setup) {}

// Every box starts unticked, disabled and hidden, so a box without a usable action reads as
// unticked in OnOK.
BOOL CResultOK::OnInitDialog() {
  for (size_t i = 0; i < kMaxFinalActions; ++i) {
    HWND box = Item(FinalActionControlId(i));
    SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
    EnableWindow(box, FALSE);
    ShowWindow(box, SW_HIDE);
  }
  // Stays -1 when there are no final actions; LayOut then measures from the message control
  // instead.
  int lastExamined = -1;
  const size_t count = std::min(setup_.finalActions.size(), kMaxFinalActions);
  for (size_t i = 0; i < count; ++i) {
    // Set before the usable test, so an unusable last action still reserves its hidden box's place
    // above the button.
    lastExamined = static_cast<int>(i);
    const FinalActionChoice choice = ReadFinalActionChoice(setup_.finalActions[i]);
    if (!choice.usable) continue;
    HWND box = Item(FinalActionControlId(i));
    if (choice.checked) SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
    SetWindowTextW(box, choice.caption.c_str());
    ShowWindow(box, SW_SHOW);
    EnableWindow(box, TRUE);
  }
  LocalizeWindowTexts(Handle());
  LayOut(lastExamined);
  return TRUE;
}

void CResultOK::LayOut(int lastExamined) {
  int top = kDefaultButtonTop;
  const int above = lastExamined >= 0 ? FinalActionControlId(static_cast<size_t>(lastExamined)) : IDC_RESULT_MESSAGE;
  if (Item(above)) top = ChildRect(Handle(), above).bottom + kLayoutGap;

  const RECT ok = ChildRect(Handle(), IDOK);
  MoveWindow(Item(IDOK), ok.left, top, ok.right - ok.left, ok.bottom - ok.top, TRUE);

  // Keep the window where it is; its client area ends kLayoutGap below the button.
  RECT window = {}, client = {};
  GetWindowRect(Handle(), &window);
  GetClientRect(Handle(), &client);
  // With a control ending at 120 and a button 23 high, top is 127 and the client height 157. If
  // the client area was 200 high in a 230 high window, the new window height is 230 + (157 - 200)
  // = 187, which keeps the 30 pixels of frame and caption.
  const int clientHeight = top + (ok.bottom - ok.top) + kLayoutGap;
  const int height = (window.bottom - window.top) + (clientHeight - client.bottom);
  SetWindowPos(Handle(), nullptr, 0, 0, window.right - window.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Only OK stores the ticks; closing the dialog another way leaves finalActionStates untouched.
void CResultOK::OnOK() {
  const size_t count = std::min(setup_.finalActions.size(), kMaxFinalActions);
  for (size_t i = 0; i < count; ++i) {
    setup_.finalActionStates[i] =
        SendMessageW(Item(FinalActionControlId(i)), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  }
  EndDialog(IDOK);
}

bool ShowResultDialog(CSetupObject& setup) {
  CResultOK dialog(setup);
  dialog.DoModal(nullptr);
  return true;
}

// ---- Insert-disc dialog ------------------------------------------------------------------------

CInsertCdRomDlg::CInsertCdRomDlg(CSetupObject& setup, const CCdRom& disc, std::wstring& driveRoot,
                                 const WizardServices& services)
    : CWizDialog(IDD_INSERT_CDROM), setup_(setup), disc_(disc), driveRoot_(driveRoot), services_(services) {}

void CInsertCdRomDlg::OnCreate() { timer_ = SetTimer(Handle(), kPresenceTimerId, kPresenceTimerMs, nullptr); }

BOOL CInsertCdRomDlg::OnInitDialog() {
  CWizDialog::OnInitDialog();
  LocalizeWindowTexts(Handle());
  HWND text = Item(IDC_CDROM_TEXT);
  // Must follow LocalizeWindowTexts: the label is appended to the text read back from the control,
  // which is localized by then.
  const std::wstring shown = WindowText(text) + L" \"" + disc_.volumeLabel + L"\".";
  SetWindowTextW(text, shown.c_str());
  return TRUE;
}

// findDisc receives the caller's driveRoot by reference, so the root is in place before IDOK ends
// the dialog.
void CInsertCdRomDlg::OnTimer(UINT_PTR id) {
  if (id != kPresenceTimerId) return;
  if (services_.findDisc(setup_, disc_, driveRoot_)) EndDialog(IDOK);
}

void CInsertCdRomDlg::OnDestroy() {
  if (timer_) KillTimer(Handle(), kPresenceTimerId);
  timer_ = 0;
}

namespace {
// The insert-disc dialog waiting on this thread (the GUI thread), for a confirmed cancel.
thread_local CInsertCdRomDlg* t_waitingDiscDialog = nullptr;
}  // namespace

void CancelInsertDiscWait() {
  if (t_waitingDiscDialog) t_waitingDiscDialog->EndDialog(IDCANCEL);
}

INT_PTR RunInsertCdRomDialog(CSetupObject& setup, const CCdRom& disc, std::wstring& driveRoot) {
  CInsertCdRomDlg dialog(setup, disc, driveRoot, CurrentWizardServices());
  // DoModal handles messages while it waits, so the previous pointer is kept and put back. Without
  // that, the pointer would outlive this stack object.
  CInsertCdRomDlg* const outer = t_waitingDiscDialog;
  t_waitingDiscDialog = &dialog;
  // Owned by the wizard while it is up, so that the wizard cannot be used while the disc is due.
  const INT_PTR result = dialog.DoModal(static_cast<HWND>(SetupOwnerWindow()));
  t_waitingDiscDialog = outer;
  return result == IDOK ? IDOK : IDCANCEL;
}
