#pragma once
// The common controls (property sheets, window subclassing), loaded on first use rather than
// imported. comctl32 is no KnownDLL: as an import it, and what it imports in turn, would be
// looked for beside the program before WinMain could limit the DLL search. Loaded by name with
// the search limited to the system folder, so the manifest's side-by-side version still applies.
#include <windows.h>
#include <commctrl.h>

struct CommonControls {
  BOOL(WINAPI* initCommonControlsEx)(const INITCOMMONCONTROLSEX*) = nullptr;
  HPROPSHEETPAGE(WINAPI* createPropertySheetPage)(LPCPROPSHEETPAGEW) = nullptr;
  BOOL(WINAPI* destroyPropertySheetPage)(HPROPSHEETPAGE) = nullptr;
  INT_PTR(WINAPI* propertySheet)(LPCPROPSHEETHEADERW) = nullptr;
  BOOL(WINAPI* setWindowSubclass)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR) = nullptr;
  BOOL(WINAPI* removeWindowSubclass)(HWND, SUBCLASSPROC, UINT_PTR) = nullptr;
  LRESULT(WINAPI* defSubclassProc)(HWND, UINT, WPARAM, LPARAM) = nullptr;
};

// The calls, loaded once; null when comctl32 or one of the calls is missing.
const CommonControls* LoadCommonControls();
