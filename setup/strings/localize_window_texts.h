// Localizes a window tree: every window text with "$" placeholders or "%0" is expanded in
// window mode (see ExpandPlaceholders). Windows only.
#pragma once

#ifdef _WIN32
#include <windows.h>

#include <string>

// The whole text of a window (empty when it has none).
std::wstring WindowText(HWND window);

// Expands the text of `window` and then, recursively, of each child in Z order. Texts that do
// not change are not set again, so a second walk over the same tree does nothing.
void LocalizeWindowTexts(HWND window);
#endif
