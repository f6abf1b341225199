// A wizard-mode property sheet and its pages over the system's property-sheet control.
// Pages get their window when they are first shown; their initialisation runs then, once.
// Every page change, however it comes (a click, PSM_PRESSBUTTON, PSM_SETCURSEL), reaches the
// sheet's OnPageChanged once the new page is shown; the sheet's Cancel command and its close
// command pass through overridables so a derived sheet can refuse a cancel.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>

#include <vector>

#include "wiz_data_exchange.h"

// Command ids of the wizard buttons and the modal result of a finished wizard.
constexpr int kWizBackId = 0x3023;
constexpr int kWizNextId = 0x3024;
constexpr int kWizFinishId = 0x3025;

class CWizPropertySheet;

class CWizPropertyPage {
 public:
  explicit CWizPropertyPage(UINT templateId) : templateId_(templateId) {}
  virtual ~CWizPropertyPage() = default;
  CWizPropertyPage(const CWizPropertyPage&) = delete;
  CWizPropertyPage& operator=(const CWizPropertyPage&) = delete;

  HWND Handle() const { return hwnd_; }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
  CWizPropertySheet* Sheet() const { return sheet_; }
  bool UpdateData(bool save);

 protected:
  // First activation: the page's window exists. Default: fill the controls.
  virtual BOOL OnInitDialog();
  // Every activation. Default: nothing the first time, afterwards refill the controls.
  virtual BOOL OnSetActive();
  // Losing activation. Default: read the controls back; false keeps the page.
  virtual BOOL OnKillActive();
  // Next / Back pressed: 0 moves on, -1 stays.
  virtual LRESULT OnWizardNext() { return 0; }
  virtual LRESULT OnWizardBack() { return 0; }
  virtual void DoDataExchange(CWizDataExchange&) {}
  virtual bool OnCommand(WORD, WORD) { return false; }
  virtual void OnTimer(UINT_PTR) {}
  virtual void OnDestroy() {}

 private:
  friend class CWizPropertySheet;
  HPROPSHEETPAGE CreatePage();
  void NotifyActivated();
  static INT_PTR CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  UINT templateId_;
  HWND hwnd_ = nullptr;
  CWizPropertySheet* sheet_ = nullptr;
  bool firstSetActive_ = true;
};

class CWizPropertySheet {
 public:
  CWizPropertySheet() = default;
  virtual ~CWizPropertySheet() = default;
  CWizPropertySheet(const CWizPropertySheet&) = delete;
  CWizPropertySheet& operator=(const CWizPropertySheet&) = delete;

  // Pages in showing order; the sheet does not own them.
  void AddPage(CWizPropertyPage* page);
  // Runs the wizard modally: kWizFinishId when a page ended it with EndWizard(kWizFinishId),
  // IDCANCEL for every other end, -1 when the sheet cannot be created.
  INT_PTR DoModal(HWND parent);
  // Ends the modal loop with `result`.
  void EndWizard(INT_PTR result);

  HWND Handle() const { return hwnd_; }
  int PageCount() const { return static_cast<int>(pages_.size()); }
  int ActiveIndex() const;
  CWizPropertyPage* Page(int index) const { return pages_[static_cast<size_t>(index)]; }
  // Posts the wizard-button state (PSWIZB_ flags); it takes effect after the current message.
  void PostWizardButtons(DWORD flags);

 protected:
  // The sheet's window exists (its first page does not yet).
  virtual void OnCreate() {}
  // After the sheet and its first page exist.
  virtual void OnInitDialog() {}
  // A page has become the active page and is shown (its title is the sheet's).
  virtual void OnPageChanged() {}
  // The sheet's window is being destroyed.
  virtual void OnDestroy() {}
  // Cancel or Escape: true lets the sheet cancel.
  virtual bool OnCancelCommand() { return true; }
  // Close from the system menu or title bar: true passes the close on.
  virtual bool OnCloseCommand() { return true; }

 private:
  static int CALLBACK SheetCallback(HWND window, UINT message, LPARAM lParam);
  static LRESULT CALLBACK SheetSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR data);

  std::vector<CWizPropertyPage*> pages_;
  HWND hwnd_ = nullptr;
  INT_PTR result_ = IDCANCEL;
  bool ending_ = false;       // a cancel command that must pass without questions
  bool closeConfirmed_ = false;
};
#endif
