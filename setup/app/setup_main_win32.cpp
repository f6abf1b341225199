// Setup.exe: starts the installer's application object.
#include <windows.h>
#include <commctrl.h>

#include "message_automation.h"
#include "setup_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // The wizard and dialogs use the common controls of the manifest (version 6).
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  // Unattended runs: messages to a transcript and answered from a list (see message_automation.h).
  InstallMessageAutomationFromEnvironment();

  CQorSetupApp app;
  return app.Run();
}
