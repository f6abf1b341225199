// The directory page: the install folder, the free-space line and the folder browser.
#include "folder_macros.h"
#include "root_folder.h"
#include "setup_message.h"
#include "setup_strings.h"
#include "text_encoding.h"
#include "wizard_ids.h"
#include "wizard_media.h"
#include "wizard_pages.h"
#include "wizard_rules.h"

namespace {

constexpr wchar_t kDirBitmap[] = L"setup.bmp";

// The system's text for an error code, in the neutral default language.
std::wstring SystemErrorText(DWORD error) {
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address here,
  // hence the cast of the pointer's address. The caller gets an empty string when there is no text
  // for the code.
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  return text;
}

}  // namespace

CWizardPageDir::CWizardPageDir(CSetupObject& setup, const WizardServices& services)
    : CSetupWizardPage(IDD_WIZARD_DIR, setup, services) {}

CWizardPageDir::~CWizardPageDir() {
  // The picture is kept beyond the window: OnDestroy passes it to ClearBitmapIn, and the handle is
  // deleted with the page object.
  if (picture_) DeleteObject(picture_);
}

BOOL CWizardPageDir::OnInitDialog() {
  // The folder and the space line are prepared before the base class runs, because the framework's
  // default initialisation fills the controls from them.
  folder_ = WithoutTrailingBackslash(setup_.installFolder);
  UpdateSpaceText();
  CSetupWizardPage::OnInitDialog();
  const RECT frame = ChildRect(Handle(), IDC_DIR_FRAME);
  picture_ = LoadWizardBitmap(setup_, services_, kDirBitmap, frame.right - frame.left, frame.bottom - frame.top);
  if (picture_) ShowBitmapIn(Handle(), IDC_DIR_BITMAP, picture_, frame, nullptr);
  return TRUE;
}

void CWizardPageDir::OnDestroy() { ClearBitmapIn(Handle(), IDC_DIR_BITMAP, picture_); }

BOOL CWizardPageDir::OnSetActive() {
  // Free space may have changed while another page was showing.
  UpdateSpaceText();
  return CSetupWizardPage::OnSetActive();
}

LRESULT CWizardPageDir::OnWizardNext() { return CheckDirectory() ? 0 : -1; }

void CWizardPageDir::DoDataExchange(CWizDataExchange& dx) {
  dx.Text(IDC_DIR_EDIT, folder_, kMaxFolderChars);
  // The space line is output only and is not read back.
  if (!dx.Saving()) dx.Text(IDC_DIR_SPACE, spaceText_);
}

bool CWizardPageDir::OnCommand(WORD id, WORD code) {
  if (id == IDC_DIR_CHANGE && code == BN_CLICKED) {
    BrowseForFolder();
    return true;
  }
  return false;
}

void CWizardPageDir::UpdateSpaceText() {
  const size_t backslash = folder_.find(L'\\');
  // Everything up to and including the first backslash: "D:\Games\Demo" gives "D:\". Text without
  // a backslash is used whole.
  const std::wstring root = backslash == std::wstring::npos ? folder_ : folder_.substr(0, backslash + 1);
  uint64_t available = 0;
  if (services_.availableBytes(root, available)) {
    const std::string format = WideToUtf8(LocalizeSetupString(L"SETUP_WIZARD_DIR_SPACE_AVAILABLE"));
    spaceText_ = Utf8ToWide(FormatTwoFloats(format, AvailableGigabytes(available),
                                            RequiredGigabytes(setup_.totalInstallSize)));
  } else {
    spaceText_ = SystemErrorText(GetLastError());
  }
}

void CWizardPageDir::BrowseForFolder() {
  // Takes over what the user has typed, so the browser starts there. The result is ignored: after
  // a refused text, browsing goes on with the previous folder.
  UpdateData(true);
  std::wstring picked;
  if (services_.browseForFolder(Sheet()->Handle(), folder_, setup_.defaultSubFolderName, picked)) {
    // The picked folder is the parent: "D:\Games" with the default subfolder "Demo" becomes
    // "D:\Games\Demo".
    folder_ = WithTrailingBackslash(picked) + setup_.defaultSubFolderName;
  }
  // The text must be renewed before the controls are refilled from it.
  UpdateSpaceText();
  UpdateData(false);
}

// Reads the edit control and tests the folder, from the cheap checks to the query of the drive.
// Each refusal shows one message and returns false, which OnWizardNext turns into staying on the
// page.
bool CWizardPageDir::CheckDirectory() {
  if (!UpdateData(true)) return false;
  if (folder_.empty()) {
    ShowSetupMessage(LocalizeSetupString(L"SETUP_STR_PLEASE_SELECT_DIRECTORY"), SetupBox::kIconExclamation);
    return false;
  }
  if (IsDriveOrShareRoot(folder_)) {
    ShowSetupMessage(LocalizeSetupStringOr(kRootFolderKey, kRootFolderEnglish), SetupBox::kIconExclamation);
    return false;
  }
  // Stored before the space check, so it keeps the new folder even when that check refuses. The
  // trailing backslash also gives a short path its full three-character root: "D:\Demo\" yields
  // "D:\" below.
  setup_.installFolder = WithTrailingBackslash(folder_);
  const uint64_t required = static_cast<uint64_t>(RequiredInstallBytes(setup_.totalInstallSize));
  uint64_t free = 0;
  if (!services_.freeClusterBytes(setup_.installFolder.substr(0, 3), free)) {
    // No such drive, or a path without a drive letter: say what the system says.
    ShowSetupMessage(SystemErrorText(GetLastError()), SetupBox::kIconExclamation);
    return false;
  }
  // Exactly the required amount is enough.
  if (free >= required) return true;
  ShowSetupMessage(LocalizeSetupString(L"SETUP_STR_NOT_ENOUGH_SPACE"), SetupBox::kIconExclamation);
  return false;
}
