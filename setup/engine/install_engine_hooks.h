#pragma once
// Wires the install engine into the application flow and the script reader: the
// installation steps, the copy job's stop, the rollback, the log rewrite, the
// installer data and temp folder, and the reader's volume index, folder expansion and
// checksum list. The application calls this once after creating its configuration.
#include "setup_flow_hooks.h"
#include "setup_object.h"

void AddInstallEngine(CSetupObject& setup, SetupFlowHooks& hooks);

// Loads "setup.crc" (temp folder first, then the source folder) and assigns it to the
// whole file list.
void LoadAndAssignChecksums(CSetupObject& setup);
