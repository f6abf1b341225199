// The 'Q' lines of the setup script: Q:keyword:value.
#pragma once

#include <string>

#include "setup_object.h"

// Applies one option; `tokens` is the whole line (the "runapp" option reads tokens 2 and 3).
// Unknown keywords and values outside a keyword's list leave everything unchanged, silently.
void ApplyScriptOption(CSetupObject& setup, const std::wstring& keyword, const std::wstring& value,
                       const StringList& tokens);
