#include <filesystem>
#include <fstream>

#include "AppFrame.h"
#include "data_module.h"
#include "safe_delete.h"
#include "setup_strings.h"
#include "string_source.h"
#include "strings_platform.h"
#include "text_encoding.h"

namespace {

constexpr char kTableProbe[] = "setup.csv";  // in the current directory, the source folder
constexpr wchar_t kTableResource[] = L"SETUP.CSV";

bool CanOpenForReading(const char* name) { return std::ifstream(name, std::ios::binary).is_open(); }

bool LoadLooseTable(const std::string& languageName) {
  // ".\setup.csv": named relative to the current directory, as the installer always has.
  return LoadSetupTable(WideToAnsi((std::filesystem::path(".") / kTableProbe).wstring()), languageName);
}

}  // namespace

bool LoadSetupStringsFor(const std::string& languageName, LooseSetupTable loose) {
  WaitCursor wait;
  SetSetupLanguageName(languageName);
  if (loose == LooseSetupTable::Preferred && CanOpenForReading(kTableProbe)) return LoadLooseTable(languageName);
  // A table bound into the program or its data module is the one the kit was built (and maybe
  // signed) with: a loose file beside the program does not replace it.
  std::string bound;
  if (ReadDataResource(kTableResource, bound)) return LoadSetupTableText(std::move(bound), languageName);
  return CanOpenForReading(kTableProbe) && LoadLooseTable(languageName);
}

bool LoadSetupStrings(LooseSetupTable loose) {
  return LoadSetupStringsFor(SetupLanguageNameFor(PrimaryLanguageOf(UserDefaultLangId())), loose);
}
