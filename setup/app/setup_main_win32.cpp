// Setup.exe: starts the installer's application object.
#include <windows.h>
#include <commctrl.h>

#include "framework/common_controls.h"
#include "disc.h"
#include "install_engine_hooks.h"
#include "message_automation.h"
#include "setup_app.h"
#include "setup_run_log.h"
#include "setup_wizard.h"
#include "system_integration.h"
#include "system_library.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything can load a DLL: none from beside Setup.exe or the current folder.
  RestrictDllSearchToSystemFolder();

  // The wizard and dialogs use the common controls of the manifest (version 6).
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  if (const CommonControls* calls = LoadCommonControls()) calls->initCommonControlsEx(&controls);

  // Unattended runs: messages to a transcript and answered from a list (see message_automation.h).
  InstallMessageAutomationFromEnvironment();

  CQorSetupApp app;
  // The layers that do the work plug into the application flow: the install engine first
  // (steps 10-50, logs, rollback), then what gets registered with Windows (steps 20-48, undo).
  AddInstallEngine(app.Setup(), app.Hooks());
  AddSystemIntegration(app.Setup(), app.Hooks());
  // Step 1 runs the real wizard; the engine's disc request opens the insert-disc dialog; the
  // script's slideshow pictures are loaded for the install page.
  InstallWizardHooks(app.Setup(), app.Hooks());
  if (app.ReadCommandLine().Unattended()) {
    // Nobody can insert a disc: a missing one ends the run with its reason in the log.
    SetDiscRequest([](CSetupObject&, const CCdRom& disc, std::wstring&) {
      SetupRunLogLine(L"disc \"" + disc.volumeLabel + L"\" is not in a drive and nobody can insert it");
      return false;
    });
  }
  return app.Run();
}
