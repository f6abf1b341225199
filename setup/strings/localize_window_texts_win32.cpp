/*
 * Reads window texts and expands their placeholders down a window tree, parent before children.
 */
#include "localize_window_texts.h"

#include <string>

#include "setup_strings.h"

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  // The reported length can exceed the text really copied, so the string is cut to the copied
  // count, which also drops the NUL.
  text.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return text;
}

void LocalizeWindowTexts(HWND window) {
  if (!window) return;
  std::wstring text = WindowText(window);
  if (ExpandPlaceholders(text, true)) SetWindowTextW(window, text.c_str());
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    LocalizeWindowTexts(child);
  }
}
