// The run-after list (install step 48): the script's "runapp" programs, run one after another on
// a thread of their own from the install folder, each deleted once it has ended.
#pragma once

#include "setup_object.h"

// How often, and how far apart, a finished program's file is tried to be deleted.
constexpr int kRunAfterDeleteAttempts = 10;
constexpr unsigned kRunAfterDeletePauseMs = 100;

#ifdef _WIN32
// Called on every tick of step 48: starts the runner on the first, and is true once the runner
// has finished (its thread released). "Cannot create Thread." when the thread cannot start; the
// list is then skipped and the result is true.
bool StartCommandRunner(CSetupObject& setup);

// Waits without limit for a running runner and releases its thread.
void WaitCommandRunner(CSetupObject& setup);

// The runner's work on the calling thread: every entry run and waited for, then deleted.
void RunAfterInstallList(const CSetupObject& setup);
#endif
