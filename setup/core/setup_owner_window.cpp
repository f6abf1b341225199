#include "setup_owner_window.h"

#include <atomic>

namespace {
// Set and read on the GUI thread; atomic so that a stray reader elsewhere sees a whole value.
std::atomic<void*> g_owner{nullptr};
}  // namespace

void SetSetupOwnerWindow(void* window) { g_owner = window; }
void* SetupOwnerWindow() { return g_owner; }
