#pragma once
// Installation steps 10..50 of the step machine, run one at a time on the GUI thread.
//
//   10 bytes copied := 0             20 DirectX            40 registry, file types
//   11 copy the next file item       25 OpenAL             45 Game Explorer
//   12 stop and join the copy job    28 firewall           48 run-after list (repeats)
//                                    30 start-menu links   50 P entries, install logs
//
// Steps 20..48 belong to the system integration, which installs its actions in the
// table below; an action left empty moves on to the next step.
#include <cstdint>
#include <functional>

#include "setup_object.h"

namespace InstallStep {
constexpr int32_t kResetProgress = 10;
constexpr int32_t kCopyFiles = 11;
constexpr int32_t kStopCopying = 12;
constexpr int32_t kDirectX = 20;
constexpr int32_t kOpenAL = 25;
constexpr int32_t kFirewall = 28;
constexpr int32_t kStartMenu = 30;
constexpr int32_t kRegistry = 40;
constexpr int32_t kGameExplorer = 45;
constexpr int32_t kRunAfter = 48;
constexpr int32_t kWriteLogs = 50;
}  // namespace InstallStep

// Shown (information icon) when step 10 finished the rollback of an earlier run that ended in
// the middle; "%1" is the install folder. The English text stands in when the string table has
// no such key. A silent installation writes only the diagnostic line.
constexpr wchar_t kRollbackFinishedKey[] = L"SETUP_STR_ROLLBACK_FINISHED";
constexpr wchar_t kRollbackFinishedText[] =
    L"The last installation in %1 did not finish. The files it had replaced were put back.";

// An integration step: receives the step that follows it and returns the step to go to
// (its own number to be called again, 100 to end the installation).
using InstallStepAction = std::function<int32_t(CSetupObject& setup, int32_t next)>;
// Installs the action of step 20, 25, 28, 30, 40, 45 or 48; returns the previous one.
InstallStepAction SetInstallStepAction(int32_t step, InstallStepAction action);

// Runs installation step `step` and returns the next; numbers without a step give 100.
int32_t RunEngineInstallStep(CSetupObject& setup, int32_t step);

// Step 11 alone (for the wizard's install page and tests).
int32_t CopyNextFileItem(CSetupObject& setup);
