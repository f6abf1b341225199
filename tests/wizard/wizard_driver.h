// Drives the real wizard and dialogs from a second thread while the test thread runs them
// modally, as a user would: reads windows, presses buttons, answers the installer's questions.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "setup_message.h"
#include "setup_object.h"
#include "setup_wizard.h"

// The string table every wizard test loads (English column).
extern const char kWizardTable[];

// Loads kWizardTable as the setup strings (in a scratch folder that is the current directory).
class WizardTestBase : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Messages the installer showed, and the answers it gets (default button once they run out).
  struct Shown {
    std::wstring text;
    unsigned flags;
    void* owner;  // the window the box belongs to
  };
  std::vector<Shown> Messages();
  void Answer(std::vector<int> answers);

  // A fake engine: step 10 -> 11, then `ticksOfCopying` ticks of step 11 that add
  // `bytesPerTick` under the setup lock, then 12 -> 100. `onTick` runs on the GUI thread at the
  // start of every tick (before the step), `holdCopying` keeps step 11 going while set.
  void UseFakeEngine(int ticksOfCopying, uint64_t bytesPerTick);
  std::function<void(int tick)> onTick;
  std::atomic<bool> holdCopying{false};
  std::atomic<int> ticks{0};
  std::atomic<int> soundsStopped{0};
  std::vector<std::wstring> soundsPlayed;

  WizardServices services;  // installed by SetUp; tests change members, then call Install()
  void Install() { SetWizardServices(services); }

  // Every optional page off: the install page is the only page and starts at once.
  void OnlyTheInstallPage() {
    setup.showWelcomePage = false;
    setup.fixedInstallFolder = true;
    setup.directXMode = DirectXMode::No;
  }

  CSetupObject setup;
  std::wstring scratch;  // the scratch folder, with a trailing backslash

 private:
  std::mutex messagesMutex_;
  std::vector<Shown> messages_;
  std::deque<int> answers_;
  std::wstring previous_;
};

// Runs `drive` on its own thread; joins it when destroyed. Failures inside are reported by gtest.
class DriverThread {
 public:
  explicit DriverThread(std::function<void()> drive) : thread_(std::move(drive)) {}
  ~DriverThread() { thread_.join(); }

 private:
  std::thread thread_;
};

// ---- Window helpers for the driver thread ------------------------------------------------------

// Polls `condition` every 20 ms for up to `ms`; true when it became true.
bool WaitUntil(const std::function<bool()>& condition, int ms = 5000);

// The wizard sheet (a top-level dialog of this process with a current page), or null.
HWND FindWizard();
// A top-level dialog of this process that has a child with id `controlId`, or null.
HWND FindDialogWith(int controlId);
// The active page of the sheet, its template id (recognised by its controls) and the sheet's title.
HWND ActivePage(HWND sheet);
int ActivePageTemplate(HWND sheet);
std::wstring Text(HWND window);
bool IsEnabled(HWND sheet, int buttonId);
bool IsShown(HWND window);
// Presses a button of the sheet or a dialog as a click would (posted, so the driver never blocks).
void Press(HWND window, int id);
// Waits for the active page to become `templateId`; false after 5 s.
bool WaitForPage(HWND sheet, int templateId);
// The rectangle of a control in its dialog's client coordinates.
RECT ClientRectOf(HWND dialog, int id);
// Clicks a control as the mouse would (posted BM_CLICK).
inline void Click(HWND control) { PostMessageW(control, BM_CLICK, 0, 0); }
