// The installer's wizard and its two dialogs, and the services they use from the engine and the
// system. Windows only.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "setup_object.h"

struct SetupFlowHooks;

// What the wizard needs from the install engine and the system. RunWizard and the dialogs fill
// every empty member with the real one (DefaultWizardServices), so tests replace only what they
// must control.
struct WizardServices {
  // Runs the current install step once; false once the step machine has come to its end.
  std::function<bool()> runInstallStep;
  // Stops and joins the copy thread; waits for the command runner (after the last step).
  std::function<void(CSetupObject&)> stopCopyJob;
  std::function<void(CSetupObject&)> waitCommandRunner;
  // The folder the installer data was extracted into (no trailing backslash); empty: none.
  std::function<std::wstring(CSetupObject&)> tempFolder;
  // A named data item's bytes from the data module's resources; false when there is none.
  std::function<bool(const std::wstring& name, std::string& bytes)> readDataResource;
  // Bytes available to the caller on a root; false with the last error set on failure.
  std::function<bool(const std::wstring& root, uint64_t& bytes)> availableBytes;
  // Free bytes of a drive (sectors per cluster x bytes per sector x free clusters).
  std::function<bool(const std::wstring& root, uint64_t& bytes)> freeClusterBytes;
  // The folder browser: the picked file-system folder, false when the user picked none.
  std::function<bool(HWND owner, const std::wstring& current, const std::wstring& defaultSubFolder,
                     std::wstring& picked)>
      browseForFolder;
  // Plays a sound file once, asynchronously; stops any sound.
  std::function<void(const std::wstring& path)> playSound;
  std::function<void()> stopSound;
  // Whether the disc is in a drive now; stores the drive's root ("E:\") when it is.
  std::function<bool(CSetupObject&, const CCdRom& disc, std::wstring& driveRoot)> findDisc;
};

// The real services; runInstallStep, stopCopyJob and waitCommandRunner go to the running
// application object and its flow hooks.
WizardServices DefaultWizardServices();
// Fills the empty members of `services` from DefaultWizardServices().
void CompleteWizardServices(WizardServices& services);

// Services used when none are passed (tests install their own; empty members stay real).
void SetWizardServices(WizardServices services);
const WizardServices& CurrentWizardServices();

// Runs the wizard modally; true only when the install page ended it with the finish result.
bool RunWizard(CSetupObject& setup);
// Asks "SETUP_STR_CANCEL_SETUP_VERIFY" (Yes/No, question icon, No default); true on Yes.
bool ConfirmCancel(CSetupObject& setup);
// The result dialog: stores the ticks of the final actions when closed with OK. Always true.
bool ShowResultDialog(CSetupObject& setup);
// The insert-disc dialog: 1 (IDOK) when the disc arrived (driveRoot set), IDCANCEL otherwise.
INT_PTR RunInsertCdRomDialog(CSetupObject& setup, const CCdRom& disc, std::wstring& driveRoot);

// Points the application flow's wizard and result-dialog seams at the real ones, and the script
// reader's picture loading at the slideshow's.
void InstallWizardHooks(CSetupObject& setup, SetupFlowHooks& hooks);

// The bitmap in a file, scaled to width x height with a smoothing filter; null when it cannot
// be loaded. The caller owns the handle.
HBITMAP LoadScaledBitmap(const std::wstring& path, int width, int height);
// A copy of `source` scaled to width x height with a smoothing filter; null on failure.
HBITMAP ScaleBitmap(HBITMAP source, int width, int height);
// Loads a slideshow picture at its own size: temp folder first, then the picture's path.
void LoadSlideshowPicture(CSetupObject& setup, CPictureItem& picture);
#endif
