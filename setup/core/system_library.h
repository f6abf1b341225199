// DLLs of Setup.exe and Uninstall.exe come from the system folder only. Both programs run
// elevated and are often started from a downloads folder, where anybody's DLL may lie beside them.
// Their static imports are KnownDLLs (which Windows always takes, with what they import, from the
// system folder); Setup.exe delay-loads comctl32 (the manifest's side-by-side version) on its
// first use, after WinMain has limited the search; everything else is loaded at run time from
// the system folder.
#pragma once

#ifdef _WIN32
#include <windows.h>

// Limits where this process loads DLLs from to the system folder (for every later load, also the
// ones system DLLs make on their own). The first thing both programs do. False on a Windows
// without the call (Windows 7 without its update), where nothing changes.
bool RestrictDllSearchToSystemFolder();

// Loads `name` (a file name such as L"winmm.dll") from the system folder; null when it cannot.
HMODULE LoadSystemLibrary(const wchar_t* name);
#endif
