/*
 * Runs the run-after programs on a worker thread while the install step polls for the end. The
 * first StartCommandRunner call creates the thread and returns false, and so do calls made while
 * commandRunnerRunning is set. Once the thread has cleared that flag, the next call closes the
 * handle and returns true; a call after that would start the list again. The flag and the handle
 * are read and changed under setupLock, but the list is walked without it.
 */
#include "command_runner.h"

#include <windows.h>

#include <mutex>

#include "copy_job.h"
#include "folder_macros.h"
#include "integration_text.h"
#include "process_start.h"
#include "safe_delete.h"
#include "setup_message.h"
#include "setup_service_calls.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

constexpr DWORD kRunAfterProcessFlags = CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS;

// Ten tries with 100 ms after each failure give up after about a second, without reporting it.
void DeleteWithRetries(const std::wstring& path) {
  for (int attempt = 0; attempt < kRunAfterDeleteAttempts; ++attempt) {
    if (DeleteFileNoFollow(path)) return;  // gone (read-only ones too), or never there
    Sleep(kRunAfterDeletePauseMs);
  }
}

DWORD WINAPI RunnerThread(void* parameter) {
  CSetupObject& setup = *static_cast<CSetupObject*>(parameter);
  RunAfterInstallList(setup);
  // Taken after the list has run, so the polling ticks can have the lock while programs run.
  Lock hold(setup.setupLock);
  setup.commandRunnerRunning = false;
  return 0;
}

}  // namespace

void RunAfterInstallList(const CSetupObject& setup) {
  const std::wstring folder = WithTrailingBackslash(setup.installFolder);
  for (const CRunAfterEntry& entry : setup.runAfterList) {
    ProcessStart start;
    start.program = folder + entry.program;
    start.arguments = entry.arguments;
    start.folder = folder;
    start.creationFlags = kRunAfterProcessFlags;
    start.account = ProcessAccount::SignedInUser;  // programs of the game, not installers
    ChildProcess process = StartProcess(start);
    // A program that did not start is skipped before the delete, so its file stays.
    if (!process.Started()) continue;
    process.WaitForExit();
    DeleteWithRetries(folder + entry.program);
  }
}

bool StartCommandRunner(CSetupObject& setup) {
  Lock hold(setup.setupLock);
  if (setup.commandRunnerRunning) return false;
  if (setup.commandRunnerThread) {  // started on an earlier tick and done since
    CloseHandle(static_cast<HANDLE>(setup.commandRunnerThread));
    setup.commandRunnerThread = nullptr;
    return true;
  }
  setup.commandRunnerRunning = true;
  // The lock is still held here, so even a runner that ends at once cannot clear the flag before
  // its handle is stored below.
  const HANDLE thread = CreateThread(nullptr, 0, RunnerThread, &setup, 0, nullptr);
  if (!thread) {
    setup.commandRunnerRunning = false;
    service_calls::ShowMessage(setup, kCannotCreateThreadText, SetupBox::kIconError);
    return true;  // the list is skipped rather than waited for for ever
  }
  setup.commandRunnerThread = thread;
  return false;
}

void WaitCommandRunner(CSetupObject& setup) {
  HANDLE thread = nullptr;
  bool running = false;
  {
    // Both are copied and the lock released before the wait: the runner needs setupLock to finish,
    // so waiting with it held would never end. For the same reason the caller must not hold it.
    Lock hold(setup.setupLock);
    running = setup.commandRunnerRunning;
    thread = static_cast<HANDLE>(setup.commandRunnerThread);
  }
  if (running && thread) WaitForSingleObject(thread, INFINITE);
  Lock hold(setup.setupLock);
  if (setup.commandRunnerThread) {
    CloseHandle(static_cast<HANDLE>(setup.commandRunnerThread));
    setup.commandRunnerThread = nullptr;
  }
}
