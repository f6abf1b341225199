// The window that owns every window the installer opens while the wizard is up (messages, the
// insert-disc dialog, the folder browser, the DirectX setup), so that the wizard is disabled
// behind them and cannot be used meanwhile; none outside the wizard. A plain handle, so that
// portable code can carry it.
#pragma once

void SetSetupOwnerWindow(void* window);
void* SetupOwnerWindow();

// Makes `window` the owner for as long as it lives, then puts the previous owner back.
class ScopedSetupOwnerWindow {
 public:
  explicit ScopedSetupOwnerWindow(void* window) : previous_(SetupOwnerWindow()) { SetSetupOwnerWindow(window); }
  ~ScopedSetupOwnerWindow() { SetSetupOwnerWindow(previous_); }
  ScopedSetupOwnerWindow(const ScopedSetupOwnerWindow&) = delete;
  ScopedSetupOwnerWindow& operator=(const ScopedSetupOwnerWindow&) = delete;

 private:
  void* previous_;
};
