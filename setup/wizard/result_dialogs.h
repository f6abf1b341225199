// The two modal dialogs outside the wizard: the result dialog with the final actions and the
// insert-disc dialog that waits for a disc.
#pragma once

#ifdef _WIN32
#include "framework/wiz_dialog.h"
#include "setup_wizard.h"

class CResultOK : public CWizDialog {
 public:
  explicit CResultOK(CSetupObject& setup);

  // Gap in pixels between the last check box (or the message), the OK button and the bottom.
  static constexpr int kLayoutGap = 7;
  // Top of the OK button when the dialog has no message control.
  static constexpr int kDefaultButtonTop = 70;

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  void LayOut(int lastExamined);
  CSetupObject& setup_;
};

class CInsertCdRomDlg : public CWizDialog {
 public:
  CInsertCdRomDlg(CSetupObject& setup, const CCdRom& disc, std::wstring& driveRoot, const WizardServices& services);

  static constexpr UINT_PTR kPresenceTimerId = 1;
  static constexpr UINT kPresenceTimerMs = 2000;

 protected:
  void OnCreate() override;
  BOOL OnInitDialog() override;
  void OnTimer(UINT_PTR id) override;
  void OnDestroy() override;

 private:
  CSetupObject& setup_;
  const CCdRom& disc_;
  std::wstring& driveRoot_;
  const WizardServices& services_;
  UINT_PTR timer_ = 0;
};

// Ends the insert-disc dialog that is waiting on this thread, if any, as its Cancel would.
void CancelInsertDiscWait();
#endif
