/*
 * Connects the installer's steps, undo letters and flow hooks to the functions that do the work.
 * Each step action is given the number of the following step and returns the number to go on with,
 * so an action can redirect the installation by returning another one. AddSystemIntegration
 * registers everything, including the undo handlers that InstallIntegrationUndoHandlers can also
 * register alone.
 */
#include "system_integration.h"

#include "command_runner.h"
#include "file_types.h"
#include "firewall_step.h"
#include "game_explorer.h"
#include "install_log.h"
#include "install_steps.h"
#include "prerequisites.h"
#include "registry_data.h"
#include "shortcuts.h"
#include "uninstall_entry.h"

void UndoExtendedFileTypeEntry(const std::wstring& text) {
  // Only the first colon separates: "abc:My: Game" gives "abc" and "My: Game". Without a colon the
  // whole text is the extension key and the application name is empty.
  const size_t cut = text.find(L':');
  if (cut == std::wstring::npos) {
    UndoExtendedFileType(text, std::wstring());
    return;
  }
  UndoExtendedFileType(text.substr(0, cut), text.substr(cut + 1));
}

void InstallIntegrationUndoHandlers() {
  SetUndoHandler(UndoLetter::kClassesKey, UndoClassesKey);
  SetUndoHandler(UndoLetter::kMachineKey, UndoMachineKey);
  SetUndoHandler(UndoLetter::kExtendedFileType, UndoExtendedFileTypeEntry);
  SetUndoHandler(UndoLetter::kGameExplorer, UnregisterFromGameExplorer);
}

void AddSystemIntegration(CSetupObject&, SetupFlowHooks& hooks) {
  InstallIntegrationUndoHandlers();
  SetLogWrittenHandler(RecordInstallLogKeys);

  // This action goes on to the next step whatever the call did, as do the ones up to the registry
  // step.
  SetInstallStepAction(InstallStep::kDirectX, [](CSetupObject& setup, int32_t next) {
    RunDirectXSetup(setup);
    return next;
  });
  SetInstallStepAction(InstallStep::kOpenAL, [](CSetupObject& setup, int32_t next) {
    RunOpenALInstaller(setup);
    return next;
  });
  SetInstallStepAction(InstallStep::kFirewall, [](CSetupObject& setup, int32_t next) {
    AddFirewallExceptions(setup);
    return next;
  });
  SetInstallStepAction(InstallStep::kStartMenu, [](CSetupObject& setup, int32_t next) {
    CreateStartMenuShortcuts(setup);
    return next;
  });
  SetInstallStepAction(InstallStep::kRegistry, [](CSetupObject& setup, int32_t next) {
    WriteRegistryData(setup);
    return next;
  });
  // A failed registration ends the installation here: the rollback removes what is in place,
  // and nothing of the run-after list runs.
  SetInstallStepAction(InstallStep::kGameExplorer, [](CSetupObject& setup, int32_t next) {
    return RegisterWithGameExplorer(setup) ? next : static_cast<int32_t>(kStepFinal);
  });
  SetInstallStepAction(InstallStep::kRunAfter, [](CSetupObject& setup, int32_t next) {
    // When the runner does not start, the step returns its own number instead of the next one, and
    // nothing is waited for.
    if (!StartCommandRunner(setup)) return InstallStep::kRunAfter;
    WaitCommandRunner(setup);
    return next;
  });

  hooks.readDirectXVersion = CheckInstalledDirectX;
  hooks.createDesktopShortcuts = CreateDesktopShortcuts;
  hooks.createSendToShortcuts = CreateSendToShortcuts;
  hooks.waitCommandRunner = WaitCommandRunner;
}
