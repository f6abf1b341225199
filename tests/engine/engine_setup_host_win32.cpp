// The installer program with the install engine wired in, for the end-to-end installs
// (setupkit build binds the kit's resources into a copy of it).
#include <windows.h>
#include <commctrl.h>

#include "install_engine_hooks.h"
#include "message_automation.h"
#include "setup_app.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  InstallMessageAutomationFromEnvironment();
  CQorSetupApp app;
  AddInstallEngine(app.Setup(), app.Hooks());
  return app.Run();
}
