// The wizard sheet: the pages the script asks for, in their fixed order, and the button logic.
#pragma once

#ifdef _WIN32
#include <optional>

#include "framework/wiz_property_sheet.h"
#include "setup_owner_window.h"
#include "wizard_pages.h"

class CSetupWizardDlg : public CWizPropertySheet {
 public:
  CSetupWizardDlg(CSetupObject& setup, const WizardServices& services);

  // Adds the pages that the configuration asks for.
  void AddConfiguredPages();
  // Recomputes the wizard buttons (posted) and localizes the sheet and everything in it.
  void UpdateWizardButtons();

  CSetupObject& Setup() { return setup_; }

  // True while the licence page shows disagree; the licence page's index or -1.
  bool licenceRefused = false;
  int32_t licencePageIndex = -1;

  // The install page, for its busy flag.
  CWizardPageSetup& InstallPage() { return setupPage_; }

 protected:
  void OnCreate() override;
  void OnInitDialog() override;
  void OnPageChanged() override;
  void OnDestroy() override;
  bool OnCancelCommand() override;
  bool OnCloseCommand() override;

 private:
  bool AskWithInstallPaused();

  CSetupObject& setup_;
  // While the sheet is up it owns every window the installer opens.
  std::optional<ScopedSetupOwnerWindow> owner_;
  bool asking_ = false;  // the cancel question is on the screen
  CWizardPageAllUsers allUsersPage_;
  CWizardPageInfo infoPage_;
  CWizardPageLicence licencePage_;
  CWizardPageDir dirPage_;
  CWizardPageDrX drxPage_;
  CWizardPageSetup setupPage_;
};
#endif
