/*
 * Asks the C runtime whether stderr's descriptor is a character device.
 */
#include "stderr_terminal.h"

#include <cstdio>
#include <io.h>

bool StderrIsTerminal() { return _isatty(_fileno(stderr)) != 0; }
