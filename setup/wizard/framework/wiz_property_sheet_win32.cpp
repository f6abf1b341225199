/*
 * Runs a wizard on the system's property sheet. DoModal creates a handle for each page and starts
 * the sheet; SheetCallback then ties the sheet window to its object and subclasses it, while
 * PageProc does the same for a page through the page's lParam. Page notifications become calls of
 * the page's overridables, and an accepted activation is posted to the sheet, where SheetSubclass
 * turns it into OnPageChanged. The wizard ends through the sheet's cancel command, so the real
 * outcome is kept in result_.
 */
#include "wiz_property_sheet.h"

#include "common_controls.h"

namespace {

// The sheet being created on this thread: the creation callback carries no pointer of its own.
thread_local CWizPropertySheet* t_creatingSheet = nullptr;

// Posted to the sheet's own window by SheetCallback and handled in SheetSubclass.
constexpr UINT kSheetInitializedMessage = WM_APP + 0x51;
// Posted by a page that has accepted its activation: the sheet shows it (and gives the sheet
// its title) only after the page's PSN_SETACTIVE has returned.
constexpr UINT kPageActivatedMessage = WM_APP + 0x52;
// Together with the procedure it identifies the subclass, so setting and removing must use the
// same value.
constexpr UINT_PTR kSheetSubclassId = 0x5E7;

// A dialog procedure answers a notification through this slot and must then return TRUE, or the
// answer is ignored.
void SetDialogResult(HWND window, LONG_PTR result) { SetWindowLongPtrW(window, DWLP_MSGRESULT, result); }

}  // namespace

// ---- Page ------------------------------------------------------------------------------------

bool CWizPropertyPage::UpdateData(bool save) {
  CWizDataExchange exchange(hwnd_, save);
  DoDataExchange(exchange);
  return !exchange.Failed();
}

BOOL CWizPropertyPage::OnInitDialog() {
  UpdateData(false);
  return TRUE;
}

// The first activation follows WM_INITDIALOG, where the default OnInitDialog has just filled the
// controls.
BOOL CWizPropertyPage::OnSetActive() {
  if (firstSetActive_) {
    firstSetActive_ = false;
  } else {
    UpdateData(false);
  }
  return TRUE;
}

BOOL CWizPropertyPage::OnKillActive() { return UpdateData(true) ? TRUE : FALSE; }

void CWizPropertyPage::NotifyActivated() {
  if (HWND sheet = GetParent(hwnd_)) PostMessageW(sheet, kPageActivatedMessage, 0, 0);
}

HPROPSHEETPAGE CWizPropertyPage::CreatePage() {
  PROPSHEETPAGEW page = {};
  page.dwSize = sizeof page;
  page.dwFlags = PSP_DEFAULT;
  page.hInstance = GetModuleHandleW(nullptr);
  page.pszTemplate = MAKEINTRESOURCEW(templateId_);
  page.pfnDlgProc = PageProc;
  page.lParam = reinterpret_cast<LPARAM>(this);
  const CommonControls* controls = LoadCommonControls();
  return controls ? controls->createPropertySheetPage(&page) : nullptr;
}

INT_PTR CALLBACK CWizPropertyPage::PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  CWizPropertyPage* self = nullptr;
  if (message == WM_INITDIALOG) {
    // For a property page lParam points to its PROPSHEETPAGE; the object is the lParam inside
    // that, as set by CreatePage.
    const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
    self = reinterpret_cast<CWizPropertyPage*>(page->lParam);
    SetWindowLongPtrW(window, DWLP_USER, page->lParam);
    self->hwnd_ = window;
    return self->OnInitDialog();
  }
  self = reinterpret_cast<CWizPropertyPage*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!self) return FALSE;
  switch (message) {
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      switch (header->code) {
        case PSN_SETACTIVE: {
          const bool accepted = self->OnSetActive() != FALSE;
          // -1 refuses the activation; OnPageChanged is then not triggered.
          SetDialogResult(window, accepted ? 0 : -1);
          if (accepted) self->NotifyActivated();
          return TRUE;
        }
        case PSN_KILLACTIVE:
          // The meaning is reversed here: OnKillActive returns TRUE to let the page go, while the
          // sheet takes TRUE as a wish to stay.
          SetDialogResult(window, self->OnKillActive() ? FALSE : TRUE);
          return TRUE;
        case PSN_WIZNEXT:
          SetDialogResult(window, self->OnWizardNext());
          return TRUE;
        case PSN_WIZBACK:
          SetDialogResult(window, self->OnWizardBack());
          return TRUE;
        default:
          return FALSE;
      }
    }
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

// ---- Sheet -----------------------------------------------------------------------------------

void CWizPropertySheet::AddPage(CWizPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
}

int CWizPropertySheet::ActiveIndex() const {
  if (!hwnd_) return -1;
  HWND active = reinterpret_cast<HWND>(SendMessageW(hwnd_, PSM_GETCURRENTPAGEHWND, 0, 0));
  for (size_t i = 0; i < pages_.size(); ++i) {
    // Pages that have not been shown have no window; the first test keeps them from matching a
    // null answer.
    if (pages_[i]->hwnd_ && pages_[i]->hwnd_ == active) return static_cast<int>(i);
  }
  return -1;
}

void CWizPropertySheet::PostWizardButtons(DWORD flags) {
  if (hwnd_) PostMessageW(hwnd_, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(flags));
}

// Ends the wizard from whichever page is active by sending the sheet its own Cancel. ending_ must
// be set first, so that SheetSubclass lets the command through without asking OnCancelCommand.
// DoModal then returns result_.
void CWizPropertySheet::EndWizard(INT_PTR result) {
  if (!hwnd_) return;
  result_ = result;
  ending_ = true;
  SendMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

INT_PTR CWizPropertySheet::DoModal(HWND parent) {
  std::vector<HPROPSHEETPAGE> handles;
  for (CWizPropertyPage* page : pages_) {
    // Each run creates new page windows, so the first activation has to be recognised afresh.
    page->firstSetActive_ = true;
    HPROPSHEETPAGE handle = page->CreatePage();
    if (!handle) {
      // The sheet frees the pages it is given, but it has not been started yet, so those already
      // made are freed here. One of them exists whenever the body runs, so the table of calls is
      // loaded.
      for (HPROPSHEETPAGE made : handles) LoadCommonControls()->destroyPropertySheetPage(made);
      return -1;
    }
    handles.push_back(handle);
  }
  PROPSHEETHEADERW header = {};
  header.dwSize = sizeof header;
  header.dwFlags = PSH_WIZARD | PSH_USECALLBACK;
  header.hwndParent = parent;
  header.hInstance = GetModuleHandleW(nullptr);
  header.pszCaption = L"";
  header.nPages = static_cast<UINT>(handles.size());
  header.phpage = handles.data();
  header.pfnCallback = SheetCallback;

  // State of an earlier run is cleared, so that any end other than EndWizard gives IDCANCEL.
  result_ = IDCANCEL;
  ending_ = false;
  closeConfirmed_ = false;
  t_creatingSheet = this;
  const INT_PTR shown = LoadCommonControls()->propertySheet(&header);
  t_creatingSheet = nullptr;
  hwnd_ = nullptr;
  // The sheet's own return value only tells whether it could be created.
  if (shown < 0) return -1;
  return result_;
}

int CALLBACK CWizPropertySheet::SheetCallback(HWND window, UINT message, LPARAM) {
  if (message == PSCB_INITIALIZED && t_creatingSheet) {
    CWizPropertySheet* self = t_creatingSheet;
    self->hwnd_ = window;
    LoadCommonControls()->setWindowSubclass(window, SheetSubclass, kSheetSubclassId, reinterpret_cast<DWORD_PTR>(self));
    self->OnCreate();
    // The derived initialisation runs once the sheet has shown its first page.
    PostMessageW(window, kSheetInitializedMessage, 0, 0);
  }
  return 0;
}

LRESULT CALLBACK CWizPropertySheet::SheetSubclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                  UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<CWizPropertySheet*>(data);
  switch (message) {
    case kSheetInitializedMessage:
      self->OnInitDialog();
      return 0;
    case kPageActivatedMessage:
      self->OnPageChanged();
      return 0;
    case WM_COMMAND:
      // The question is skipped for EndWizard and for a close that OnCloseCommand has already
      // allowed. Returning 0 here swallows the command, so the sheet stays open.
      if (LOWORD(wParam) == IDCANCEL && !self->ending_ && !self->closeConfirmed_ && !self->OnCancelCommand()) return 0;
      break;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off before
      // comparing.
      if ((wParam & 0xFFF0) == SC_CLOSE && !self->ending_) {
        if (!self->OnCloseCommand()) return 0;
        self->closeConfirmed_ = true;  // the cancel that the close turns into needs no second question
      }
      break;
    case WM_DESTROY:
      self->OnDestroy();
      break;
    case WM_NCDESTROY:
      // The subclass has to be removed before the window is gone; the message itself still goes on
      // below.
      LoadCommonControls()->removeWindowSubclass(window, SheetSubclass, kSheetSubclassId);
      break;
    default:
      break;
  }
  return LoadCommonControls()->defSubclassProc(window, message, wParam, lParam);
}
