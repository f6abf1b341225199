#include "setup_wizard_dlg.h"

#include "localize_window_texts.h"
#include "result_dialogs.h"
#include "setup_message.h"
#include "setup_strings.h"

CSetupWizardDlg::CSetupWizardDlg(CSetupObject& setup, const WizardServices& services)
    : setup_(setup),
      allUsersPage_(setup, services),
      infoPage_(setup, services),
      licencePage_(setup, services),
      dirPage_(setup, services),
      drxPage_(setup, services),
      setupPage_(setup, services) {}

void CSetupWizardDlg::AddConfiguredPages() {
  if (setup_.installPageOnly) {  // a silent run shows its progress and nothing else
    AddPage(&setupPage_);
    return;
  }
  if (setup_.showWelcomePage) AddPage(&allUsersPage_);
  if (setup_.showInfoPage) AddPage(&infoPage_);
  if (setup_.showLicensePage) AddPage(&licencePage_);
  if (!setup_.fixedInstallFolder) AddPage(&dirPage_);
  if (setup_.directXMode == DirectXMode::Dialog) AddPage(&drxPage_);
  AddPage(&setupPage_);
}

void CSetupWizardDlg::UpdateWizardButtons() {
  const int count = PageCount();
  const int active = ActiveIndex();
  DWORD buttons = 0;  // the install page has neither Back nor Next
  if (active < count - 1) {
    if (active > 0) buttons |= PSWIZB_BACK;
    if (!(licenceRefused && active == licencePageIndex)) buttons |= PSWIZB_NEXT;
  }
  PostWizardButtons(buttons);
  LocalizeWindowTexts(Handle());
}

void CSetupWizardDlg::OnCreate() { owner_.emplace(Handle()); }

void CSetupWizardDlg::OnInitDialog() { UpdateWizardButtons(); }

void CSetupWizardDlg::OnPageChanged() { UpdateWizardButtons(); }

void CSetupWizardDlg::OnDestroy() { owner_.reset(); }

bool CSetupWizardDlg::AskWithInstallPaused() {
  // A cancel that arrives while the question is up (posted, or pressed by a tool) waits for it.
  if (asking_) return false;
  asking_ = true;
  bool yes = false;
  {
    // The install page's timer does nothing while the question is on the screen, nor after it
    // while the tick that was waiting when the question came is still on the stack.
    CWizardPageSetup::PausedTicks paused(setupPage_);
    yes = ConfirmCancel(setup_);
  }
  asking_ = false;
  // A tick waiting for a disc ends its wait as if the disc dialog had been cancelled, so that
  // the installation can end.
  if (yes) CancelInsertDiscWait();
  return yes;
}

bool CSetupWizardDlg::OnCancelCommand() {
  if (ActiveIndex() != PageCount() - 1) return true;  // before the install page: nothing to undo
  return AskWithInstallPaused();
}

bool CSetupWizardDlg::OnCloseCommand() { return AskWithInstallPaused(); }

bool ConfirmCancel(CSetupObject&) {
  const int answer = ShowSetupMessage(LocalizeSetupString(L"SETUP_STR_CANCEL_SETUP_VERIFY"),
                                      SetupBox::kYesNo | SetupBox::kIconQuestion | SetupBox::kDefButton2);
  return answer == SetupBox::kIdYes;
}

bool RunWizard(CSetupObject& setup) {
  const WizardServices& services = CurrentWizardServices();
  CSetupWizardDlg wizard(setup, services);
  wizard.AddConfiguredPages();
  return wizard.DoModal(nullptr) == kWizFinishId;
}
