// The frame both modules put around their Init and ModuleExit: the module lock is made by Init and
// destroyed by ModuleExit, and everything in between runs while it is held.
#pragma once
#include "frame/platform.h"

namespace tovrel {

// Init: false at once when the module runs already or the lock cannot be made. Otherwise `start`
// runs with the lock held (an exception from an allocation inside counts as failure). After a failed
// start the lock is left, `undo` (ModuleExit and the like) cleans up and false comes back; after a
// good one `finish` runs, still under the lock.
template <typename Start, typename Undo, typename Finish>
bool InitUnderModuleLock(RecursiveLock& lock, Start start, Undo undo, Finish finish) {
  if (lock.Created()) return false;  // already initialised
  if (!lock.Create()) return false;
  lock.Enter();
  bool started = false;
  try {
    started = start();
  } catch (...) {
    started = false;
  }
  if (!started) {
    lock.Leave();
    undo();
    return false;
  }
  finish();
  lock.Leave();
  return true;
}

// ModuleExit: nothing when the module is not running; otherwise `teardown` runs under the lock,
// which is then left, taken and left once more and destroyed.
template <typename Teardown>
void ExitUnderModuleLock(RecursiveLock& lock, Teardown teardown) {
  if (!lock.Created()) return;
  lock.Enter();
  teardown();
  lock.Leave();
  lock.Enter();
  lock.Leave();
  lock.Destroy();
}

}  // namespace tovrel
