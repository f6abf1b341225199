// A guarded region for ModuleRun: a processor exception (access violation, illegal instruction,
// division by zero, ...) raised inside it ends the region instead of the game.
//
// How: a vectored exception handler, installed at Init, looks at every exception first. When the
// faulting thread is inside RunGuarded and the exception is a processor exception, the handler
// jumps straight back to the start of the region (__builtin_setjmp / __builtin_longjmp: they
// restore the stack and frame pointers and nothing else, and need no frame-based exception
// support from the compiler, which mingw lacks on x64). The frames of the region are abandoned:
// no destructors run, so code inside the region must not depend on them for anything but memory.
// Other exceptions (C++ exceptions, debugger notifications) and other threads pass untouched.
#pragma once

namespace tovrel::client {

// Init: registers the handler (first in line). False when the platform refuses.
bool InstallFaultGuard();
// ModuleExit: removes it.
void RemoveFaultGuard();

// Runs body(context). True when it returned normally; false when a processor exception inside it
// was caught (the region ended where it faulted).
bool RunGuarded(void (*body)(void*), void* context);

}  // namespace tovrel::client
