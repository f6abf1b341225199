#include "string_source.h"

#include "Stringtable.h"

namespace {
constexpr char kSetupTableName[] = "global";
constexpr float kSetupTablePriority = 0.0f;
}  // namespace

bool LoadSetupTable(const std::string& fileName, const std::string& languageName) {
  SetStringtableLanguage(languageName);
  return LoadStringtable(kSetupTableName, fileName.c_str(), kSetupTablePriority, true);
}

std::string LookupSetupTableString(const std::string& key) { return LookupString(key.c_str()); }
