// The install page: starts the installation and drives the engine from its timer, showing the
// progress, the current files and the slideshow.
#include <windows.h>
#include <commctrl.h>

#include "setup_wizard_dlg.h"
#include "wizard_ids.h"
#include "wizard_media.h"
#include "wizard_pages.h"

namespace {

constexpr wchar_t kSetupSound[] = L"data\\setup.wav";
// OnInstallTimer refreshes the progress, the file names and the slideshow only while installStep
// has this value.
constexpr int32_t kCopyingStep = 11;
constexpr int kProgressRange = 100;

// Falls back to the path as given when it cannot be resolved or does not fit; for a buffer that is
// too small the call returns the needed size, which is not below MAX_PATH.
std::wstring AbsolutePath(const std::wstring& path) {
  wchar_t full[MAX_PATH] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::wstring(full, length) : path;
}

}  // namespace

CWizardPageSetup::CWizardPageSetup(CSetupObject& setup, const WizardServices& services)
    : CSetupWizardPage(IDD_WIZARD_SETUP, setup, services) {}

BOOL CWizardPageSetup::OnInitDialog() {
  CSetupWizardPage::OnInitDialog();
  SendMessageW(Item(IDC_STP_PROGRESS), PBM_SETRANGE32, 0, kProgressRange);
  SendMessageW(Item(IDC_STP_PROGRESS), PBM_SETPOS, 0, 0);
  SetWindowTextW(Item(IDC_STP_SOURCE), L"");
  SetWindowTextW(Item(IDC_STP_DESTINATION), L"");

  const std::wstring temp = services_.tempFolder(setup_);
  // A copy in the temporary folder is preferred to the one in the source folder; with neither the
  // page stays silent.
  if (!temp.empty() && GetFileAttributesW((temp + L"\\" + kSetupSound).c_str()) != INVALID_FILE_ATTRIBUTES) {
    services_.playSound(temp + L"\\" + kSetupSound);
  } else if (CanReadFile(setup_.sourceFolder + kSetupSound)) {
    services_.playSound(setup_.sourceFolder + kSetupSound);
  }

  // The engine is set to its first step before the timer that drives it starts.
  setup_.installStep = kStepInstallFirst;
  pictureIndex_ = 0;
  timerRunning_ = SetTimer(Handle(), kInstallTimerId, kInstallTimerMs, nullptr) != 0;
  return TRUE;
}

void CWizardPageSetup::OnTimer(UINT_PTR id) {
  if (id == kInstallTimerId) OnInstallTimer();
}

void CWizardPageSetup::OnInstallTimer() {
  // A tick never runs while another is on the stack: a step that waits (the insert-disc dialog,
  // a message) or the cancel question runs a message loop that delivers this timer too.
  if (busy) return;
  // A local object, so it covers the whole tick, early returns and FinishInstallPage included.
  PausedTicks running(*this);
  // installStep is read after the step has run. A step that returns false and the final step both
  // end the page the same way.
  if (!services_.runInstallStep() || setup_.installStep == kStepFinal) {
    FinishInstallPage();
    return;
  }
  if (setup_.installStep == kCopyingStep) {
    uint64_t copied = 0;
    std::wstring source, destination;
    {
      // The lock covers just the three copies, which gives a matching set of values; the window
      // calls below run without it.
      std::lock_guard<std::recursive_mutex> lock(setup_.setupLock);
      copied = setup_.copyJob.bytesCopied;
      source = setup_.copyJob.sourcePath;
      destination = setup_.copyJob.destinationPath;
    }
    destination = AbsolutePath(destination);
    // A total of zero would mean a division by zero, so the bar is then left alone.
    if (setup_.totalInstallSize > 0) {
      // Computed in double, where the product cannot wrap around: 300 of 1200 bytes give position
      // 25.
      const int position = static_cast<int>(static_cast<double>(copied) * 100.0 /
                                            static_cast<double>(setup_.totalInstallSize));
      SendMessageW(Item(IDC_STP_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position), 0);
    }
    // Rewriting an unchanged text on each tick would only make it flicker.
    if (source != shownSource_) {
      SetWindowTextW(Item(IDC_STP_SOURCE), (L" " + source).c_str());
      shownSource_ = source;
    }
    if (destination != shownDestination_) {
      SetWindowTextW(Item(IDC_STP_DESTINATION), (L" " + destination).c_str());
      shownDestination_ = destination;
    }
    ShowNextPicture(copied);
  }
}

// Shows at most one picture per call, in list order. With thresholds 0 and 100 and 150 bytes
// copied, this tick shows the first and the next tick the second. A picture whose threshold is not
// reached holds back those after it.
void CWizardPageSetup::ShowNextPicture(uint64_t copied) {
  auto& pictures = setup_.pictureList;
  // After the last picture the index stays at the end of the list and that picture remains on
  // show.
  if (pictureIndex_ < 0 || static_cast<size_t>(pictureIndex_) >= pictures.size()) return;
  CPictureItem& picture = *pictures[static_cast<size_t>(pictureIndex_)];
  if (static_cast<int64_t>(copied) < picture.threshold) return;
  if (picture.bitmap) {
    const RECT frame = ChildRect(Handle(), IDC_STP_FRAME);
    HBITMAP scaled = ScaleBitmap(static_cast<HBITMAP>(picture.bitmap), frame.right - frame.left,
                                 frame.bottom - frame.top);
    if (scaled) {
      SetPictureBitmap(picture, scaled);
      ShowBitmapIn(Handle(), IDC_STP_BITMAP, scaled, frame, shownPicture_);
      shownPicture_ = scaled;
    }
  }
  // Also passes over an entry without a bitmap or one that could not be scaled, so it does not
  // stop the slideshow.
  ++pictureIndex_;
}

// The timer goes first, so that no further tick is started while the copy job is stopped and the
// command runner is waited for. Only then is the wizard ended, which makes the sheet's DoModal
// return kWizFinishId.
void CWizardPageSetup::FinishInstallPage() {
  KillTimer(Handle(), kInstallTimerId);
  timerRunning_ = false;
  services_.stopCopyJob(setup_);
  services_.waitCommandRunner(setup_);
  Sheet()->EndWizard(kWizFinishId);
}

void CWizardPageSetup::OnDestroy() {
  ClearBitmapIn(Handle(), IDC_STP_BITMAP, shownPicture_);
  shownPicture_ = nullptr;
  services_.stopSound();
  // Still running when the window goes before FinishInstallPage was reached, for example after a
  // cancel.
  if (timerRunning_) KillTimer(Handle(), kInstallTimerId);
  timerRunning_ = false;
}
