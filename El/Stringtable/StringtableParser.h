// Turns preprocessed table text into entries.
#pragma once

#include <cstddef>
#include <string>

class StringTable;

// Rows before the first row whose first field is "LANGUAGE" are ignored; that row names the
// language columns. The column whose header equals `language` (the search stops at the first
// empty header cell) supplies the values; when there is none, "Unsupported language <name> in
// stringtable" is logged and the first column is used. Rows with an empty key or the key
// "COMMENT" are skipped. A text without a "LANGUAGE" row adds nothing.
void ParseStringtableText(StringTable& table, const char* text, size_t size, const std::string& language);
