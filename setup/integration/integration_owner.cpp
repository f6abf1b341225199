/*
 * Keeps one window pointer in an atomic, so threads need no lock.
 */
#include "integration_owner.h"

#include <atomic>

namespace {
std::atomic<void*> g_owner{nullptr};
}

void SetIntegrationOwnerWindow(void* window) { g_owner = window; }
void* IntegrationOwnerWindow() { return g_owner; }
