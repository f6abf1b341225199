/*
 * Maps Windows primary language numbers to table column names and file suffixes, and holds the
 * name of the chosen language, English until one is set.
 */
#include "setup_strings.h"

namespace {
std::string g_languageName = "English";
}

// The low ten bits are the primary language: 0x0407 gives 7, German.
unsigned PrimaryLanguageOf(unsigned langId) { return langId & 0x3FF; }

const char* SetupLanguageNameFor(unsigned primaryLanguage) {
  switch (primaryLanguage) {
    case 5: return "Czech";
    case 7: return "German";
    case 10: return "Spanish";
    case 12: return "French";
    case 16: return "Italian";
    case 21: return "Polish";
    case 25: return "Russian";
    default: return "English";
  }
}

// The cases have to match those of SetupLanguageNameFor, or texts and files would differ in
// language.
const wchar_t* SetupLanguageSuffixFor(unsigned primaryLanguage) {
  switch (primaryLanguage) {
    case 5: return L".czech";
    case 7: return L".german";
    case 10: return L".spanish";
    case 12: return L".french";
    case 16: return L".italian";
    case 21: return L".polish";
    case 25: return L".russian";
    default: return L"";
  }
}

const std::string& SetupLanguageName() { return g_languageName; }

// Set only by the loader, before the table is read.
void SetSetupLanguageName(const std::string& name) { g_languageName = name; }
