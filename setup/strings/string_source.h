// Internal: the one place where the setup strings meet the string-table engine.
#pragma once

#include <string>

// Loads `fileName` into the table "global" (priority 0, cleared first) with the column of
// `languageName`. False when the file is missing or cannot be preprocessed.
bool LoadSetupTable(const std::string& fileName, const std::string& languageName);

// Loads a table held in memory (a bound "SETUP.CSV" resource) the same way, preprocessed and
// parsed where it lies: no temporary file. Its include directives can only name texts of that
// in-memory set, of which there are none.
bool LoadSetupTableText(std::string text, const std::string& languageName);

// The table's 8-bit value for `key`, or "!!! MISSING STRING" when no table holds it.
std::string LookupSetupTableString(const std::string& key);

void SetSetupLanguageName(const std::string& name);
