// Loading, unloading and replacing an anti-cheat module file: LoadLibrary on Windows, dlopen elsewhere.
#pragma once
#ifdef _WIN32
#include "module_file_win32.h"
#else
#include "module_file_posix.h"
#endif
