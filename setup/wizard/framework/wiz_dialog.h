// A modal dialog on a template of the program's resources, with overridables for the messages the
// installer's dialogs handle (initialisation, commands, timers, destruction) and data exchange.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include "wiz_data_exchange.h"

class CWizDialog {
 public:
  explicit CWizDialog(UINT templateId) : templateId_(templateId) {}
  virtual ~CWizDialog() = default;
  CWizDialog(const CWizDialog&) = delete;
  CWizDialog& operator=(const CWizDialog&) = delete;

  // Runs the dialog modally; the result of EndDialog, or -1 when the dialog cannot be created.
  INT_PTR DoModal(HWND parent);
  void EndDialog(INT_PTR result);
  // Fills the controls (false) or reads them back with validation (true); false when that failed.
  bool UpdateData(bool save);

  HWND Handle() const { return hwnd_; }
  HWND Item(int id) const { return GetDlgItem(hwnd_, id); }

 protected:
  // The window exists; called before OnInitDialog.
  virtual void OnCreate() {}
  // Default: fill the controls. Return TRUE to let the system set the focus.
  virtual BOOL OnInitDialog();
  virtual void DoDataExchange(CWizDataExchange&) {}
  // Default: IDOK -> OnOK, IDCANCEL -> OnCancel. True when handled.
  virtual bool OnCommand(WORD id, WORD code);
  virtual void OnOK();
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  virtual void OnTimer(UINT_PTR) {}
  virtual void OnDestroy() {}

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

  UINT templateId_;
  HWND hwnd_ = nullptr;
};
#endif
