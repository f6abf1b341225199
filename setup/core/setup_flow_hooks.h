// The services the application flow calls in other parts of the installer and in the system.
// Each is a seam: the application wires the real ones (DefaultSetupFlowHooks), tests replace them.
// A member left empty does the neutral thing noted beside it, which is also what the flow does
// while the part behind it is not built into the program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class CSetupObject;

// One process start of a final action: the program's full path (quoted on the command line) and
// its arguments; it runs as the signed-in user (process_start.h).
struct SetupProcessLaunch {
  std::wstring program;
  std::wstring arguments;      // empty: none
  std::wstring currentFolder;  // empty: inherited
  bool wait = false;           // poll the exit code every 100 ms until the process has ended
};

struct SetupFlowHooks {
  // Write access to Program Files and HKLM\SOFTWARE. Empty: granted.
  std::function<bool()> canInstallForMachine;
  // Reads "setup.dat" (shows the read error and sets INTERERR itself). Empty: fails with INTERERR.
  std::function<bool(CSetupObject&)> readSetupScript;
  // Applies the script. Empty: fails.
  std::function<bool(CSetupObject&)> applySetupScript;
  // Reads the installed DirectX version into the configuration. Empty: 0.0.
  std::function<void(CSetupObject&)> readDirectXVersion;
  // Unpacks the installer data into the temp folder (at most once per run). Empty: nothing.
  std::function<void(CSetupObject&)> extractInstallerData;
  // The wizard; true when it ended with its finish result. Empty: a stand-in that starts the
  // installation at once, as a wizard whose only page is the install page (RunInstallStep from
  // step 10 until the install step reaches 100), and reports finish.
  std::function<bool(CSetupObject&)> runWizard;
  // Installation steps 10..50: runs `step`, returns the next one. Empty: every step goes to 100.
  std::function<int32_t(CSetupObject&, int32_t step)> runInstallationStep;
  // Stops and joins the copy thread; waits for the command runner. Empty: nothing to stop.
  std::function<void(CSetupObject&)> stopCopyJob;
  std::function<void(CSetupObject&)> waitCommandRunner;
  // The result dialog: records the user's ticks in finalActionStates. Empty: a stand-in that shows
  // the localized "SETUP_RESULTOK_MESSAGE" in a plain box and ticks the actions marked '+'.
  std::function<void(CSetupObject&)> showResultDialog;
  // Undoes everything recorded in the log groups. Empty: nothing recorded, nothing to undo.
  std::function<void(CSetupObject&)> rollback;
  // Deletes the temp folder with everything in it. Empty: nothing.
  std::function<void(CSetupObject&)> deleteTempFolder;
  // Final-action keywords "createdesktop" / "createsendto", and writing the log groups again.
  std::function<void(CSetupObject&)> createDesktopShortcuts;
  std::function<void(CSetupObject&)> createSendToShortcuts;
  std::function<void(CSetupObject&)> writeLogGroups;
  // Starts a process; true when it started. Empty: nothing started.
  std::function<bool(const SetupProcessLaunch&)> startProcess;
  // Opens a file with the desktop shell as the signed-in user ("open", no parameters, shown
  // normally). Empty: nothing.
  std::function<void(const std::wstring& file, const std::wstring& folder)> shellOpen;
  // Asks Windows to restart. Empty: nothing.
  std::function<void()> requestRestart;
  // Whether a file exists (the "%L" choice). Empty: none does.
  std::function<bool(const std::wstring& path)> fileExists;
  // Whether the product registry key exists under HKEY_LOCAL_MACHINE. Empty: it does not.
  std::function<bool(const std::wstring& key)> productKeyExists;
  // Deletes a file / removes an empty folder at the end of the run. Empty: nothing.
  std::function<void(const std::wstring& path)> deleteFile;
  std::function<void(const std::wstring& path)> removeFolder;
};
