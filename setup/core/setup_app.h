// The installer's application object: the whole run happens in its start-up override, as a step
// machine over the setup configuration (0 start-up checks, 1 wizard, 10..50 installation,
// 100 final step, 999 finished).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "setup_command_line.h"
#include "setup_flow_hooks.h"
#include "setup_message.h"
#include "setup_object.h"
#include "win_app.h"

#ifdef _WIN32

class CQorSetupApp : public CSetupWinApp {
 public:
  CQorSetupApp();
  ~CQorSetupApp() override;

  // Runs everything, then reports failure so that the application ends at once.
  bool InitInstance() override;
  // Restores the application-name pointer InitInstance replaced; returns the exit code of the
  // run (setup_exit_code.h).
  int ExitInstance() override;

  // Runs the current install step once and stores the next; false once the next is 999.
  bool RunInstallStep();
  // The start-up load: language suffix, folders, script, DirectX version.
  bool LoadSetup();

  CSetupObject& Setup() { return setup_; }
  SetupFlowHooks& Hooks() { return hooks_; }

  // The command-line arguments (without the program name); read from the process when not set.
  void SetArguments(std::vector<std::wstring> arguments);
  // Reads the command line once (from the arguments set, or else the process's); InitInstance
  // calls it when the program has not.
  const SetupCommandLine& ReadCommandLine();
  // /SILENT or /VERYSILENT: no wizard, no questions, no result dialog and no final actions.
  bool Unattended() const { return commandLine_.Unattended(); }
  // Skips the string-table load of InitInstance (for callers that loaded a table themselves).
  void SetStringsPreloaded(bool preloaded) { stringsPreloaded_ = preloaded; }

  // The one application object of the run, or null.
  static CQorSetupApp* Instance();

 private:
  int32_t RunStep(int32_t step);
  int32_t StartupStep();
  int32_t WizardStep();
  int32_t FinalStep();
  void RunFinalActions(bool& waitedActionRan);
  void RunFinalAction(const std::wstring& line, bool& waitedActionRan);
  void ShowResultMessageAndAct();
  void CleanUpAfterRun();
  bool StandInWizard();
  void StandInResultDialog();
  // Unattended runs (setup_unattended_win32.cpp).
  void MoveToKitFolder();
  bool StartRun();
  void AnswerMessagesUnattended();
  bool ClaimProductRun();
  bool ApplyInstallFolderSwitch();
  void LogResult();
  void EndRun();  // releases the product's mutex, the message answerer and the log

  CSetupObject setup_;
  SetupFlowHooks hooks_;
  std::vector<std::wstring> arguments_;
  bool argumentsSet_ = false;
  bool stringsPreloaded_ = false;
  SetupCommandLine commandLine_;
  bool commandLineRead_ = false;
  int exitCode_ = -1;             // set when the run ends before its final step
  bool restartStarted_ = false;
  int32_t lastLoggedStep_ = -1;
  void* productRunMutex_ = nullptr;
  bool messagesWrapped_ = false;
  SetupMessageHandler previousMessageHandler_;  // put back when the run ends
  const wchar_t* previousAppName_ = nullptr;
};

// The process-wide language suffix chosen at start-up (".german", ... or empty).
const std::wstring& SetupLanguageSuffix();
void SetSetupLanguageSuffix(const std::wstring& suffix);

// The real services of the system and of the parts built into this program.
SetupFlowHooks DefaultSetupFlowHooks();

// Enables the shutdown privilege of the process token and asks Windows to restart.
bool RequestWindowsRestart();

#endif
