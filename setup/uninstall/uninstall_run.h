// The uninstaller's run: read the log, ask, remove what it lists, report, delete itself.
#pragma once

#include "uninstall_options.h"

#ifdef _WIN32
// Returns the process exit code (UninstallExit).
int RunUninstall(const UninstallOptions& options);
#endif
