// Setup.exe's process exit code: the numbers package managers and deployment tools read from
// installers (the MSI convention), for interactive and unattended runs alike.
#pragma once

#include <cstdint>

#include "setup_object.h"

namespace SetupExit {
constexpr int kInstalled = 0;
constexpr int kRestartNeeded = 3010;     // installed; a restart is needed and was not done
constexpr int kRestartStarted = 1641;    // installed; Windows is restarting
constexpr int kCancelled = 1602;         // the user ended the run
constexpr int kFailed = 1603;            // failed, everything rolled back
constexpr int kAlreadyRunning = 1618;    // another installation of this product is running
constexpr int kBadCommandLine = 1639;
}  // namespace SetupExit

// The exit code of a run that reached its final step with `resultCode`.
inline int SetupExitCodeOf(int32_t resultCode, bool restartStarted) {
  switch (resultCode) {
    case kResultInterErr:
    case kResultError: return SetupExit::kFailed;
    case kResultCancelUser: return SetupExit::kCancelled;
    case kResultRestart: return restartStarted ? SetupExit::kRestartStarted : SetupExit::kRestartNeeded;
    default: return SetupExit::kInstalled;  // OK, DirectX error (installed all the same), others
  }
}
