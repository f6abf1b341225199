// Localized texts of the installer: the "global" string table loaded from "setup.csv",
// key lookup with its fallbacks, and the "$" / "%0" placeholder expansion.
//
// Installer texts are wide strings (UTF-16 on Windows). The table itself holds 8-bit UTF-8 values.
#pragma once

#include <string>

// Primary language of a Windows language identifier (the identifier and 0x3FF).
unsigned PrimaryLanguageOf(unsigned langId);

// Column name in the string table for a primary language: "Czech", "German", ... or "English".
const char* SetupLanguageNameFor(unsigned primaryLanguage);

// File-name suffix of a primary language: ".czech", ".german", ... or empty for any other.
const wchar_t* SetupLanguageSuffixFor(unsigned primaryLanguage);

// The language chosen by LoadSetupStrings (English before that). Other parts read it too
// (localized information and licence texts).
const std::string& SetupLanguageName();

// Whether a loose "setup.csv" in the current directory replaces the table bound into the data
// module. Setup.exe: only where no table is bound (a loose file must not change what a built,
// perhaps signed, kit says). Uninstall.exe: the table installed beside it is its product's.
enum class LooseSetupTable { OnlyWithoutBound, Preferred };

// Chooses the language from the user's default language and loads the "SETUP.CSV" resource of
// the data module or "setup.csv" from the current directory (in the order `loose` says) into the
// table "global". Never fails: with no table every lookup yields "!!! MISSING STRING".
// Returns true when a table was loaded (for diagnostics and tests only).
bool LoadSetupStrings(LooseSetupTable loose = LooseSetupTable::OnlyWithoutBound);

// As LoadSetupStrings, but with the language given (a table column name) instead of the user's.
bool LoadSetupStringsFor(const std::string& languageName, LooseSetupTable loose = LooseSetupTable::OnlyWithoutBound);

// Looks the key up and returns its text: "!!! MISSING STRING" for an unknown key,
// "<key> ... not localized!" for an empty cell, otherwise the cell with its backslash escapes
// (\" \' \\ \n \r \t) resolved, converted from UTF-8.
std::wstring LocalizeSetupString(const std::wstring& key);

// As LocalizeSetupString, but `fallback` for a key the table lacks or leaves empty (a text newer
// than the kit's table).
std::wstring LocalizeSetupStringOr(const std::wstring& key, const std::wstring& fallback);

// Resolves the backslash escapes of one table value (8-bit, left to right). Other escapes and a
// final lone backslash stay as they are.
std::string ResolveSetupEscapes(const std::string& value);

// Replaces every "$NAME" by LocalizeSetupString(NAME) and, when replaceProductName is set
// ("window mode"), every "%0" by the product name. Inserted texts are expanded again; a text
// that keeps expanding into itself is cut off after kMaxPlaceholderExpansions replacements.
// Returns true when anything was replaced.
bool ExpandPlaceholders(std::wstring& text, bool replaceProductName);
constexpr int kMaxPlaceholderExpansions = 1000;

// The product name of the run (the script's 'A' line); every "%0" stands for it. The setup
// configuration's library defines the pair as well; this library's own definition sits alone in
// product_name.cpp so that it is linked only into programs without the configuration.
void SetSetupProductName(const std::wstring& name);
const std::wstring& SetupProductName();

// Replaces every occurrence of `what` in `text` by `with` (left to right, no rescan).
void ReplaceAll(std::wstring& text, const std::wstring& what, const std::wstring& with);
