// String tables: comma-separated files with one row per text and one column per language, loaded
// into named tables (ordered by priority) and looked up by key. Every file passes through the
// text preprocessor first, so a table may use comments, macros and include directives.
//
// Keys and table names compare without regard to ASCII case. Values are 8-bit (UTF-8 by
// convention) and stored exactly as read. All diagnostics go to the diagnostic log
// (AppFrameFunctions); nothing is ever shown to the user.
#pragma once

#include <string>

// Text answered by LookupString for a key that no table holds.
constexpr const char* kMissingStringText = "!!! MISSING STRING";

// The language whose column is loaded (a header cell of the "LANGUAGE" row, compared without
// regard to case). Process-wide; set it before loading. Empty until set.
void SetStringtableLanguage(const std::string& languageName);
const std::string& GetStringtableLanguage();

// Reads, preprocesses and parses `fileName` into the table `tableName`, creating the table with
// `priority` when it does not exist yet (higher priorities are searched first; among equal ones
// the older table first). With `clearFirst` an existing table is emptied before the new rows go
// in; otherwise the rows are merged (a key already present keeps its value).
// False when the file does not exist (nothing logged) or the preprocessor fails (logged; the
// table is left untouched).
bool LoadStringtable(const char* tableName, const char* fileName, float priority, bool clearFirst);

// The value of `key` from the first table in priority order that holds it; otherwise logs
// "String <key> not found" and answers kMissingStringText.
std::string LookupString(const char* key);

// Drops every table (end of the process, tests).
void ClearStringtables();

// Extension point asked before a file is parsed the standard way: answer true when the file was
// loaded by other means. The standard hook always declines.
using StringtableLoadHook = bool (*)(const char* tableName, const char* fileName, float priority, bool clearFirst);
void SetStringtableLoadHook(StringtableLoadHook hook); // nullptr restores the standard hook
