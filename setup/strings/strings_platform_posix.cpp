/*
 * Answers with one fixed language identifier and shows no cursor at all.
 */
#include "strings_platform.h"

unsigned UserDefaultLangId() { return 0x409; }

WaitCursor::WaitCursor() : previous_(nullptr) {}
WaitCursor::~WaitCursor() = default;
