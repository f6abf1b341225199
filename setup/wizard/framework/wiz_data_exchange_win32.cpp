/*
 * Moves values between a dialog's controls and the caller's variables, in the direction fixed by
 * save_. An id without a control is skipped: the value stays as it was and the pass does not fail.
 * Text is the one exchange that validates; after its failure the remaining exchanges of the pass
 * still run.
 */
#include "wiz_data_exchange.h"

#include "localize_window_texts.h"
#include "setup_message.h"
#include "setup_strings.h"

namespace {

// The framework's own validation text; it is not part of the string table.
constexpr wchar_t kMaxCharsMessage[] = L"Please enter no more than %1 characters.";

}  // namespace

void CWizDataExchange::Fail(HWND control) {
  failed_ = true;
  if (control) SetFocus(control);
}

void CWizDataExchange::Check(int id, int32_t& value) {
  HWND control = GetDlgItem(dialog_, id);
  if (!control) return;
  if (save_) {
    value = SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
  } else {
    SendMessageW(control, BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void CWizDataExchange::Check(int id, bool& value) {
  int32_t number = value ? 1 : 0;
  Check(id, number);
  value = number != 0;
}

void CWizDataExchange::Radio(int firstId, int32_t& index) {
  HWND control = GetDlgItem(dialog_, firstId);
  if (!control) return;
  if (save_) index = -1;
  // Walk the group: from its first control up to the next control that starts a group.
  int32_t position = 0;
  // The test comes last because the group's first control normally has WS_GROUP itself. Each
  // sibling window counts as a position, so the buttons must follow one another in the template;
  // with the third one checked the index is 2.
  do {
    if (save_) {
      if (SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED) index = position;
    } else {
      SendMessageW(control, BM_SETCHECK, position == index ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    ++position;
    control = GetWindow(control, GW_HWNDNEXT);
  } while (control && !(GetWindowLongW(control, GWL_STYLE) & WS_GROUP));
}

void CWizDataExchange::Text(int id, std::wstring& value, size_t maxChars) {
  HWND control = GetDlgItem(dialog_, id);
  if (!control) return;
  if (!save_) {
    // Limits what the user types, not what SetWindowTextW puts in, so saving checks the length
    // again.
    if (maxChars > 0) SendMessageW(control, EM_LIMITTEXT, maxChars, 0);
    SetWindowTextW(control, value.c_str());
    return;
  }
  std::wstring text = WindowText(control);
  if (maxChars > 0 && text.size() > maxChars) {
    std::wstring message = kMaxCharsMessage;
    ReplaceAll(message, L"%1", std::to_wstring(maxChars));
    ShowSetupMessage(message, SetupBox::kIconExclamation);
    // The caller's value keeps its old content.
    Fail(control);
    return;
  }
  value = std::move(text);
}
