// The final step: the message of the result code, the final actions, the end-of-run clean-up.
#include <windows.h>

#include "confined_name.h"
#include "final_action.h"
#include "folder_macros.h"
#include "setup_app.h"
#include "setup_message.h"
#include "setup_run_log.h"
#include "setup_strings.h"

namespace {

bool EqualsNoCaseAscii(const std::wstring& a, const wchar_t* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    wchar_t x = a[i], y = b[i];
    if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
    if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
    if (x != y) return false;
  }
  // Equal only if both texts end together; otherwise one is merely the beginning of the other.
  return i == a.size() && b[i] == 0;
}

void ShowExclamation(const wchar_t* key) {
  ShowSetupMessage(LocalizeSetupString(key), SetupBox::kIconExclamation);
}

}  // namespace

// The clean-up comes last, so the final actions can still use files that it deletes. Returning
// kStepFinished ends the loop in InitInstance.
int32_t CQorSetupApp::FinalStep() {
  ShowResultMessageAndAct();
  CleanUpAfterRun();
  return kStepFinished;
}

// Restart, failure and cancellation return early, so the final actions run only after a success or
// a DirectX error.
void CQorSetupApp::ShowResultMessageAndAct() {
  switch (setup_.resultCode) {
    case kResultRestart:
      if (Unattended() || commandLine_.noRestart) {
        // Nobody to ask: /NORESTART leaves it to the caller (3010), otherwise Windows restarts.
        SetupRunLogLine(L"a restart of Windows is needed");
        if (!commandLine_.noRestart && hooks_.requestRestart) {
          hooks_.requestRestart();
          // Makes SetupExitCodeOf report 1641 instead of 3010.
          restartStarted_ = true;
        }
        return;
      }
      if (ShowSetupMessage(LocalizeSetupString(L"SETUP_STR_RESULT_RESTART"),
                           SetupBox::kYesNo | SetupBox::kIconQuestion) == SetupBox::kIdYes) {
        if (hooks_.requestRestart) hooks_.requestRestart();
        restartStarted_ = true;
      }
      return;
    case kResultInterErr:
    case kResultCancelUser:
    case kResultError:
      ShowExclamation(setup_.resultCode == kResultInterErr     ? L"SETUP_STR_RESULT_INTERERR"
                      : setup_.resultCode == kResultCancelUser ? L"SETUP_STR_RESULT_CANCELUSER"
                                                               : L"SETUP_STR_RESULT_ERROR");
      // Cancellation is rolled back just like an error, after the message call has returned.
      if (hooks_.rollback) hooks_.rollback(setup_);
      return;
    case kResultDirectXError:
      ShowExclamation(L"SETUP_STR_RESULT_DIRECTX_ERROR");
      // The installation itself stands, so the run continues on the success path with its dialog
      // and final actions.
      setup_.resultCode = kResultOk;
      break;
    default:  // OK, and any value outside the table
      break;
  }
  if (Unattended()) return;  // no result dialog and no final actions
  if (setup_.showResultOnSuccess || !setup_.finalActions.empty()) {
    if (hooks_.showResultDialog) {
      hooks_.showResultDialog(setup_);
    } else {
      StandInResultDialog();
    }
  }
  bool waitedActionRan = false;
  RunFinalActions(waitedActionRan);
  // Confirms success once more only if a program that the run waited for was actually started.
  if (waitedActionRan && setup_.showResultOnSuccess) {
    ShowSetupMessage(LocalizeSetupString(L"SETUP_STR_RESULT_OK"), SetupBox::kOk);
  }
}

void CQorSetupApp::StandInResultDialog() {
  // Until the result dialog is built in: its message in a plain box, the default ticks taken.
  ShowSetupMessage(LocalizeSetupString(L"SETUP_RESULTOK_MESSAGE"), SetupBox::kOk);
  // RunFinalActions uses the same limit, so lines beyond kMaxFinalActions get no state here and
  // are not run.
  for (size_t i = 0; i < setup_.finalActions.size() && i < kMaxFinalActions; ++i) {
    const FinalAction action = ParseFinalAction(setup_.finalActions[i]);
    // A default tick counts only for an action that is offered; the others are stored as 0 and
    // skipped.
    setup_.finalActionStates[i] = (action.offered && action.tickedByDefault) ? 1 : 0;
  }
}

void CQorSetupApp::RunFinalActions(bool& waitedActionRan) {
  for (size_t i = 0; i < setup_.finalActions.size() && i < kMaxFinalActions; ++i) {
    if (setup_.finalActionStates[i] == 1) RunFinalAction(setup_.finalActions[i], waitedActionRan);
  }
}

// The line is parsed again to find its base folder and kind. An Absolute action has an empty base,
// so its target is used exactly as the script gives it.
void CQorSetupApp::RunFinalAction(const std::wstring& line, bool& waitedActionRan) {
  const FinalAction action = ParseFinalAction(line);
  std::wstring base;
  if (action.base == FinalActionBase::InstallFolder) base = WithTrailingBackslash(setup_.installFolder);
  if (action.base == FinalActionBase::SourceFolder) base = WithTrailingBackslash(setup_.sourceFolder);
  const bool absolute = action.base == FinalActionBase::Absolute;

  std::wstring fullTarget = base + action.target;
  // Without a fileExists hook every path counts as missing.
  const auto exists = [this](const std::wstring& path) { return hooks_.fileExists && hooks_.fileExists(path); };
  // The language suffix is tried only for targets below the install or source folder.
  if (!absolute) {
    fullTarget = ResolveLanguageTarget(fullTarget, SetupLanguageSuffix(), exists);
  }

  // A process that fails to start, or a shell open that fails, is passed over.
  switch (action.kind) {
    case FinalActionKind::RunAndWait: {
      SetupProcessLaunch launch;
      SplitRunTarget(fullTarget, base.size(), exists, launch.program, launch.arguments);
      launch.wait = true;
      // Only this kind reports back through waitedActionRan; the Execute branch starts its program
      // without setting it.
      if (hooks_.startProcess && hooks_.startProcess(launch)) waitedActionRan = true;
      break;
    }
    case FinalActionKind::Open:
      if (hooks_.shellOpen) hooks_.shellOpen(fullTarget, base);
      break;
    case FinalActionKind::Execute:
      if (absolute) {
        // With an absolute base the target is a built-in command word, not a program. Case is
        // ignored, and any other word does nothing.
        if (EqualsNoCaseAscii(action.target, L"createdesktop")) {
          if (hooks_.createDesktopShortcuts) hooks_.createDesktopShortcuts(setup_);
          // Runs after the shortcuts, so the log groups are written once that call is done.
          if (hooks_.writeLogGroups) hooks_.writeLogGroups(setup_);
        } else if (EqualsNoCaseAscii(action.target, L"createsendto")) {
          if (hooks_.createSendToShortcuts) hooks_.createSendToShortcuts(setup_);
          if (hooks_.writeLogGroups) hooks_.writeLogGroups(setup_);
        }
        break;
      }
      {
        // Changes the directory of the installer process itself, and it stays changed for the
        // actions that follow.
        if (!base.empty()) SetCurrentDirectoryW(base.c_str());
        std::wstring program, arguments;
        bool hasArguments = false;
        // Splits the bare target and adds the base afterwards, so blanks in the folder's own path
        // play no part in finding the arguments.
        SplitProgramAndArguments(action.target, program, arguments, hasArguments);
        SetupProcessLaunch launch;
        launch.program = base + program;
        launch.arguments = arguments;
        launch.currentFolder = base;
        if (hooks_.startProcess) hooks_.startProcess(launch);
      }
      break;
    case FinalActionKind::Other:
      break;
  }
}

// Runs for every result code, after any rollback. Files go before folders, so a listed folder can
// already be free of the listed files when its turn comes.
void CQorSetupApp::CleanUpAfterRun() {
  // Only names below the install folder: "..\", drives and streams are passed over.
  for (const std::wstring& entry : setup_.deleteFileList) {
    if (hooks_.deleteFile && StaysBelowFolder(entry)) hooks_.deleteFile(setup_.installFolder + L"\\" + entry);
  }
  for (const std::wstring& entry : setup_.removeFolderList) {
    if (hooks_.removeFolder && StaysBelowFolder(entry)) hooks_.removeFolder(setup_.installFolder + L"\\" + entry);
  }
  // The temp folder goes whether or not either list has entries.
  if (hooks_.deleteTempFolder) hooks_.deleteTempFolder(setup_);
}
