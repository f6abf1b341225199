// Wires the system integration into the installer: install steps 20..48, the undo actions of
// the letters C, K, A and G, and the application flow's DirectX check, desktop and Send To
// links and run-after wait.
#pragma once

#include "setup_flow_hooks.h"
#include "setup_object.h"

#ifdef _WIN32
// The application calls this once after creating its configuration (after AddInstallEngine).
void AddSystemIntegration(CSetupObject& setup, SetupFlowHooks& hooks);

// Only the undo actions, for a program that works from the install logs (an uninstaller): the
// same implementation the rollback uses.
void InstallIntegrationUndoHandlers();

// The undo of an "A:" entry's text: extension key ':' application name.
void UndoExtendedFileTypeEntry(const std::wstring& text);
#endif
