/*
 * Asks Windows for the language, and keeps the cursor that SetCursor replaced so the destructor
 * can put it back.
 */
#include "strings_platform.h"

#include <windows.h>

unsigned UserDefaultLangId() { return GetUserDefaultLangID(); }

WaitCursor::WaitCursor() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
WaitCursor::~WaitCursor() { SetCursor(static_cast<HCURSOR>(previous_)); }
