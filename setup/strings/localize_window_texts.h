// Localizes a window tree: every window text with "$" placeholders or "%0" is expanded in
// window mode (see ExpandPlaceholders). Windows only.
#pragma once

#ifdef _WIN32
#include <windows.h>

// Expands the text of `window` and then, recursively, of each child in Z order. Texts that do
// not change are not set again, so a second walk over the same tree does nothing.
void LocalizeWindowTexts(HWND window);
#endif
