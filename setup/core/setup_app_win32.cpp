// The application object and its step machine: start-up, the wizard step and the final step.
#include "setup_app.h"

#include <windows.h>
#include <shellapi.h>

#include "data_module.h"
#include "setup_command_line.h"
#include "setup_exit_code.h"
#include "setup_run_log.h"
#include "setup_services.h"
#include "setup_message.h"
#include "setup_strings.h"

namespace {

constexpr int32_t kStepInstallLast = 50;  // steps 10..50 belong to the install engine

CQorSetupApp* g_instance = nullptr;
std::wstring g_languageSuffix;

}  // namespace

const std::wstring& SetupLanguageSuffix() { return g_languageSuffix; }
void SetSetupLanguageSuffix(const std::wstring& suffix) { g_languageSuffix = suffix; }

CQorSetupApp::CQorSetupApp() : hooks_(DefaultSetupFlowHooks()) {
  g_instance = this;
  setup_.services = RealSetupServices();  // what the script reader needs from the layers around it
}

CQorSetupApp::~CQorSetupApp() {
  EndRun();
  SetSetupAppTitleSource(nullptr);
  if (g_instance == this) g_instance = nullptr;
}

CQorSetupApp* CQorSetupApp::Instance() { return g_instance; }

void CQorSetupApp::SetArguments(std::vector<std::wstring> arguments) {
  arguments_ = std::move(arguments);
  argumentsSet_ = true;
}

const SetupCommandLine& CQorSetupApp::ReadCommandLine() {
  if (!commandLineRead_) {
    // "/D=" runs to the end of the line, so the process's line is read whole.
    commandLine_ = argumentsSet_ ? ParseSetupCommandLine(arguments_)
                                 : ParseSetupCommandLine(ArgumentsOfCommandLine(GetCommandLineW()));
    commandLineRead_ = true;
  }
  return commandLine_;
}

bool CQorSetupApp::InitInstance() {
  EnableControlContainer();

  ReadCommandLine();
  setup_.debugMode = commandLine_.debugMode;
  setup_.dataModulePath = commandLine_.dataModulePath;
  MoveToKitFolder();
  SetDataModulePath(setup_.dataModulePath);

  if (!stringsPreloaded_) {
    if (commandLine_.languagePrimary != 0) {
      LoadSetupStringsFor(SetupLanguageNameFor(commandLine_.languagePrimary));
    } else {
      LoadSetupStrings();
    }
  }

  // The caption of every message from here on; the script's 'A' line fills in its "%0".
  setup_.applicationTitle = LocalizeSetupString(L"SETUP_STR_APP_NAME");
  SetSetupAppTitleSource(&setup_.applicationTitle);
  previousAppName_ = m_pszAppName;
  m_pszAppName = setup_.applicationTitle.c_str();

  if (!StartRun()) return false;
  while (RunInstallStep()) {
  }
  LogResult();
  return false;
}

int CQorSetupApp::ExitInstance() {
  m_pszAppName = previousAppName_;
  CSetupWinApp::ExitInstance();  // its code carries no meaning; the run's is what tools read
  EndRun();
  return exitCode_ >= 0 ? exitCode_ : SetupExitCodeOf(setup_.resultCode, restartStarted_);
}

void CQorSetupApp::EndRun() {
  if (productRunMutex_) CloseHandle(productRunMutex_);
  productRunMutex_ = nullptr;
  if (messagesWrapped_) SetSetupMessageHandler(previousMessageHandler_);
  messagesWrapped_ = false;
  CloseSetupRunLog();
}

bool CQorSetupApp::RunInstallStep() {
  const int32_t step = setup_.installStep;
  setup_.installStep = RunStep(step);
  if (setup_.installStep != step && setup_.installStep != lastLoggedStep_) {
    lastLoggedStep_ = setup_.installStep;  // the wizard's stand-in and the flow both reach 100
    SetupRunLogLine(L"step " + std::to_wstring(setup_.installStep));
  }
  m_pszAppName = setup_.applicationTitle.c_str();  // the title may have changed with the script
  return setup_.installStep != kStepFinished;
}

int32_t CQorSetupApp::RunStep(int32_t step) {
  switch (step) {
    case kStepStartup: return StartupStep();
    case kStepWizard: return WizardStep();
    case kStepFinal: return FinalStep();
    case kStepFinished: return kStepFinished;
    default: break;
  }
  // Installation steps belong to the install engine. Any other step, above 100 as well, goes to
  // the final step, so that the final message, the rollback and the clean-up always run.
  if (step >= kStepInstallFirst && step <= kStepInstallLast && hooks_.runInstallationStep) {
    return hooks_.runInstallationStep(setup_, step);
  }
  return kStepFinal;
}

int32_t CQorSetupApp::StartupStep() {
  const bool mayInstall = hooks_.canInstallForMachine ? hooks_.canInstallForMachine() : true;
  if (!mayInstall) {
    ShowSetupMessage(LocalizeSetupString(L"SETUP_STR_NO_ACCESS"), SetupBox::kIconError);
    setup_.resultCode = kResultError;
    return kStepFinal;
  }
  if (!LoadSetup()) return kStepFinal;
  if (!ClaimProductRun()) {
    // Another run of this product owns it: leave everything as it is, only this run's temp folder goes.
    exitCode_ = SetupExit::kAlreadyRunning;
    if (hooks_.deleteTempFolder) hooks_.deleteTempFolder(setup_);
    return kStepFinished;
  }
  if (commandLine_.installFolderGiven && !ApplyInstallFolderSwitch()) {
    setup_.resultCode = kResultError;
    return kStepFinal;
  }
  // Unattended: the licence is accepted and "install again" answered on the administrator's behalf.
  if (Unattended()) return kStepWizard;
  if (setup_.forceInstallMode == ForceInstallMode::Yes) return kStepWizard;

  const bool installed = hooks_.productKeyExists && hooks_.productKeyExists(setup_.productRegistryKey);
  if (!installed) return kStepWizard;
  if (setup_.forceInstallMode == ForceInstallMode::Silent) return kStepInstallFirst;
  const int answer = ShowSetupMessage(LocalizeSetupString(L"SETUP_STR_ALREADY_INSTALLED"),
                                      SetupBox::kYesNo | SetupBox::kIconQuestion);
  if (answer != SetupBox::kIdYes) {
    setup_.resultCode = kResultCancelUser;
    return kStepFinal;
  }
  return kStepWizard;
}

bool CQorSetupApp::LoadSetup() {
  HCURSOR previousCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));

  const unsigned language = commandLine_.languagePrimary ? commandLine_.languagePrimary
                                                         : PrimaryLanguageOf(GetUserDefaultLangID());
  SetSetupLanguageSuffix(SetupLanguageSuffixFor(language));

  wchar_t folder[MAX_PATH] = {};
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
  setup_.sourceFolder = (length > 0 && length < MAX_PATH) ? std::wstring(folder, length) : std::wstring();
  if (setup_.sourceFolder.empty() || (setup_.sourceFolder.back() != L'\\' && setup_.sourceFolder.back() != L'/')) {
    setup_.sourceFolder += L'\\';
  }
  setup_.volumeFolder = setup_.sourceFolder;
  setup_.scriptPath = setup_.sourceFolder + L"setup.dat";

  bool loaded = false;
  if (!hooks_.readSetupScript) {
    setup_.resultCode = kResultInterErr;
  } else if (hooks_.readSetupScript(setup_)) {
    if (hooks_.applySetupScript && hooks_.applySetupScript(setup_)) {
      loaded = true;
    } else {
      setup_.resultCode = kResultError;  // the final step's ERROR message is the only one
    }
  }

  if (loaded) {
    setup_.installDirectX = true;
    setup_.directXVersion = 0;
    setup_.directXRevision = 0;
    if (hooks_.readDirectXVersion) hooks_.readDirectXVersion(setup_);
  }
  SetCursor(previousCursor);
  return loaded;
}

int32_t CQorSetupApp::WizardStep() {
  if (hooks_.extractInstallerData) hooks_.extractInstallerData(setup_);
  // Unattended runs show no pages: /SILENT the install page alone (its progress), /VERYSILENT
  // nothing, through the stand-in that starts the installation at once.
  setup_.installPageOnly = commandLine_.quiet == SetupQuietMode::Silent;
  const bool wizard = hooks_.runWizard && commandLine_.quiet != SetupQuietMode::VerySilent;
  const bool finished = wizard ? hooks_.runWizard(setup_) : StandInWizard();
  if (!finished) {
    // The user left the wizard, possibly while files were being copied: stop the engine first.
    if (hooks_.stopCopyJob) hooks_.stopCopyJob(setup_);
    if (hooks_.waitCommandRunner) hooks_.waitCommandRunner(setup_);
    setup_.resultCode = kResultCancelUser;
  }
  return kStepFinal;
}

bool CQorSetupApp::StandInWizard() {
  // A wizard whose only page is the install page: it starts the installation at once and closes
  // when the installation has reached the final step.
  setup_.installStep = kStepInstallFirst;
  while (setup_.installStep < kStepFinal && RunInstallStep()) {
  }
  return true;
}
