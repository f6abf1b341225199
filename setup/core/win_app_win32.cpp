#include "win_app.h"

#include <windows.h>
#include <ole2.h>

namespace {
CSetupWinApp* g_current = nullptr;
}

CSetupWinApp::CSetupWinApp() { g_current = this; }

CSetupWinApp::~CSetupWinApp() {
  if (g_current == this) g_current = nullptr;
}

CSetupWinApp* CSetupWinApp::Current() { return g_current; }

void CSetupWinApp::EnableControlContainer() {
  if (!oleInitialized_) oleInitialized_ = SUCCEEDED(OleInitialize(nullptr));
}

int CSetupWinApp::ExitInstance() {
  if (oleInitialized_) {
    OleUninitialize();
    oleInitialized_ = false;
  }
  return 0;
}

int CSetupWinApp::Run() {
  if (InitInstance()) {
    // Nothing else runs between a successful start-up and the exit: every window is modal.
  }
  return ExitInstance();
}
