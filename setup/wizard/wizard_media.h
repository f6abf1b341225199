// Bitmaps and texts the wizard loads by name: from the folder the installer data was extracted
// into first, then from the source folder (bitmaps) or through the named-data-item lookup (texts).
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "setup_object.h"

struct WizardServices;

// temp folder + "\" + name, then source folder + name; scaled to width x height; null when absent.
HBITMAP LoadWizardBitmap(CSetupObject& setup, const WizardServices& services, const std::wstring& name, int width,
                         int height);

// A named data item without the missing-item message: a data-module resource of that name, else
// the file of that name in the temp folder, else the file of that name as a relative path, else
// empty. The byte-order mark is dropped.
std::string LoadWizardDataItem(CSetupObject& setup, const WizardServices& services, const std::wstring& name);

// The rectangle of a child control in its parent's client coordinates.
RECT ChildRect(HWND parent, int id);
// Shows `bitmap` in the static `id` and moves that control onto `rect`. `shown` is the bitmap the
// caller gave that control before (or null). A static control of common controls 6 keeps its own
// copy of a bitmap with alpha and hands that copy back on the next change: whatever comes back
// that is not `shown` is deleted here, so that changing pictures leaks nothing.
void ShowBitmapIn(HWND parent, int id, HBITMAP bitmap, const RECT& rect, HBITMAP shown);
// Takes the picture out of the static `id` (before the caller deletes `shown`, its own bitmap),
// deleting the control's copy if it made one.
void ClearBitmapIn(HWND parent, int id, HBITMAP shown);

// Whether a file can be opened for reading.
bool CanReadFile(const std::wstring& path);
#endif
