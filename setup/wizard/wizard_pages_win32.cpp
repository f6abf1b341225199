// The pages before the install page: welcome, information, licence, DirectX.
#include "wizard_pages.h"

#include "setup_strings.h"
#include "setup_wizard_dlg.h"
#include "text_encoding.h"
#include "wizard_ids.h"
#include "wizard_media.h"
#include "wizard_rules.h"

namespace {

// Relative name that LoadWizardBitmap appends to the temp folder and then to the source folder.
constexpr wchar_t kWelcomeBitmap[] = L"data\\setupWelcome.bmp";

// "data\info#German", falling back to "data\info"; UTF-8 shown as UTF-16.
std::wstring LoadLocalizedText(CSetupObject& setup, const WizardServices& services, const std::wstring& base) {
  const std::string language = SetupLanguageName();
  std::string bytes = LoadWizardDataItem(setup, services, base + L"#" + Utf8ToWide(language));
  // An empty language-specific item falls back just like a missing one, because both come back as
  // no bytes.
  if (bytes.empty()) bytes = LoadWizardDataItem(setup, services, base);
  return Utf8ToWide(bytes);
}

}  // namespace

// The cast is unchecked, so these pages may only be added to a CSetupWizardDlg.
CSetupWizardDlg* CSetupWizardPage::Wizard() const { return static_cast<CSetupWizardDlg*>(Sheet()); }

// ---- Welcome -----------------------------------------------------------------------------------

CWizardPageAllUsers::CWizardPageAllUsers(CSetupObject& setup, const WizardServices& services)
    : CSetupWizardPage(IDD_WIZARD_ALL_USERS, setup, services) {}

// The page owns the picture, while the control only shows it. OnDestroy detaches it while the
// window still exists; the bitmap itself is deleted here.
CWizardPageAllUsers::~CWizardPageAllUsers() {
  if (picture_) DeleteObject(picture_);
}

BOOL CWizardPageAllUsers::OnInitDialog() {
  CSetupWizardPage::OnInitDialog();
  if (!setup_.offerAllUsers) ShowWindow(Item(IDC_ALL_USERS_CHECK), SW_HIDE);
  const RECT frame = ChildRect(Handle(), IDC_WELCOME_FRAME);
  // Scaled to the frame control's size, so the template decides how large the picture appears.
  picture_ = LoadWizardBitmap(setup_, services_, kWelcomeBitmap, frame.right - frame.left, frame.bottom - frame.top);
  if (picture_) ShowBitmapIn(Handle(), IDC_WELCOME_BITMAP, picture_, frame, nullptr);
  return TRUE;
}

void CWizardPageAllUsers::OnDestroy() { ClearBitmapIn(Handle(), IDC_WELCOME_BITMAP, picture_); }

// Runs even when OnInitDialog has hidden the box, so allUsers is still exchanged with the hidden
// control.
void CWizardPageAllUsers::DoDataExchange(CWizDataExchange& dx) { dx.Check(IDC_ALL_USERS_CHECK, setup_.allUsers); }

// ---- Information -------------------------------------------------------------------------------

CWizardPageInfo::CWizardPageInfo(CSetupObject& setup, const WizardServices& services)
    : CSetupWizardPage(IDD_WIZARD_INFO, setup, services) {}

// The text is loaded before the base call so that it is ready for any data exchange made there.
BOOL CWizardPageInfo::OnInitDialog() {
  text_ = LoadLocalizedText(setup_, services_, L"data\\info");
  return CSetupWizardPage::OnInitDialog();
}

// The text only goes to the control and is not read back.
void CWizardPageInfo::DoDataExchange(CWizDataExchange& dx) {
  if (!dx.Saving()) dx.Text(IDC_INFO_TEXT, text_);
}

// ---- Licence -----------------------------------------------------------------------------------

CWizardPageLicence::CWizardPageLicence(CSetupObject& setup, const WizardServices& services)
    : CSetupWizardPage(IDD_WIZARD_LICENCE, setup, services) {}

// Starts at disagree and sets licenceRefused to match, so UpdateWizardButtons withholds Next on
// this page until the user agrees.
BOOL CWizardPageLicence::OnInitDialog() {
  choice_ = 1;
  CSetupWizardDlg* wizard = Wizard();
  wizard->licenceRefused = true;
  // The index has to be looked up because the pages before this one are optional: it is 2 after
  // both welcome and information, 1 after one of them and 0 after neither.
  for (int i = 0; i < wizard->PageCount(); ++i) {
    if (wizard->Page(i) == this) wizard->licencePageIndex = i;
  }
  text_ = LoadLocalizedText(setup_, services_, L"data\\license");
  return CSetupWizardPage::OnInitDialog();
}

void CWizardPageLicence::DoDataExchange(CWizDataExchange& dx) {
  if (!dx.Saving()) dx.Text(IDC_LICENCE_TEXT, text_);
  // The value counts buttons from the agree one: 0 is agree, 1 is disagree.
  dx.Radio(IDC_LICENCE_AGREE, choice_);
}

bool CWizardPageLicence::OnCommand(WORD id, WORD code) {
  if ((id == IDC_LICENCE_AGREE || id == IDC_LICENCE_DISAGREE) && code == BN_CLICKED) {
    OnLicenceChoice();
    return true;
  }
  return false;
}

// UpdateData(true) must come first, as it brings the clicked button into choice_ through
// DoDataExchange. The flag is kept on the sheet so that UpdateWizardButtons reaches the same
// answer about Next when the user returns to this page.
void CWizardPageLicence::OnLicenceChoice() {
  UpdateData(true);
  CSetupWizardDlg* wizard = Wizard();
  wizard->licenceRefused = choice_ != 0;
  wizard->PostWizardButtons(wizard->licenceRefused ? PSWIZB_BACK : (PSWIZB_BACK | PSWIZB_NEXT));
}

// ---- DirectX -----------------------------------------------------------------------------------

CWizardPageDrX::CWizardPageDrX(CSetupObject& setup, const WizardServices& services)
    : CSetupWizardPage(IDD_WIZARD_DRX, setup, services) {}

BOOL CWizardPageDrX::OnInitDialog() {
  std::wstring text = DirectXVersionText(setup_.directXVersion, setup_.directXRevision);
  // An empty version text is how DirectXVersionText reports that there is nothing to show, and the
  // localized not-found message takes its place.
  if (text.empty()) text = LocalizeSetupString(L"SETUP_STR_DIRECTX_NOT_FOUND");
  SetWindowTextW(Item(IDC_DRX_VERSION), text.c_str());
  return CSetupWizardPage::OnInitDialog();
}

void CWizardPageDrX::DoDataExchange(CWizDataExchange& dx) { dx.Check(IDC_DRX_SETUP, setup_.installDirectX); }
