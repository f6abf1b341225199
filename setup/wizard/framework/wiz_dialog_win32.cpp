/*
 * Connects a modal dialog window with its C++ object. DoModal passes the object as the creation
 * parameter, DialogProc stores it in the window at WM_INITDIALOG, and later messages find it there
 * and go to the overridables. hwnd_ is set from that message until WM_NCDESTROY.
 */
#include "wiz_dialog.h"

INT_PTR CWizDialog::DoModal(HWND parent) {
  return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId_), parent, DialogProc,
                         reinterpret_cast<LPARAM>(this));
}

void CWizDialog::EndDialog(INT_PTR result) {
  if (hwnd_) ::EndDialog(hwnd_, result);
}

bool CWizDialog::UpdateData(bool save) {
  CWizDataExchange exchange(hwnd_, save);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

BOOL CWizDialog::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

bool CWizDialog::OnCommand(WORD id, WORD) {
  if (id == IDOK) {
    OnOK();
    return true;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

void CWizDialog::OnOK() {
  // A failed validation leaves the dialog open.
  if (UpdateData(true)) EndDialog(IDOK);
}

INT_PTR CALLBACK CWizDialog::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWizDialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CWizDialog*>(lParam);
    // Stored before the overridables run, because filling the controls can already send WM_COMMAND
    // back here.
    SetWindowLongPtrW(window, DWLP_USER, lParam);
    self->hwnd_ = window;
    self->OnCreate();
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CWizDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no object is stored yet.
  if (!self) return FALSE;
  switch (message) {
    case WM_COMMAND:
      return self->OnCommand(LOWORD(wParam), HIWORD(wParam)) ? TRUE : FALSE;
    case WM_TIMER:
      self->OnTimer(wParam);
      return TRUE;
    case WM_DESTROY:
      self->OnDestroy();
      return FALSE;
    case WM_NCDESTROY:
      self->hwnd_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}
