/*
 * Loads the installer's string table from a file or from text in memory and looks up its keys.
 * Text in memory is offered as a file, so both ways end in LoadSetupTable.
 */
#include "string_source.h"

#include "CPreprocessorFunctions.h"
#include "Stringtable.h"

namespace {
constexpr char kSetupTableName[] = "global";
constexpr float kSetupTablePriority = 0.0f;
constexpr char kMemoryTableName[] = "SETUP.CSV";  // its name inside the in-memory file set
}  // namespace

bool LoadSetupTableText(std::string text, const std::string& languageName) {
  // Locals are destroyed in reverse order, so `use` ends before the preprocessor and file set it
  // refers to.
  MemoryPreprocFileSystem files;
  files.AddFile(kMemoryTableName, std::move(text));
  CPreprocessorFunctions preprocessor(&files);
  ScopedPreprocessorFunctions use(&preprocessor);
  return LoadSetupTable(kMemoryTableName, languageName);
}

bool LoadSetupTable(const std::string& fileName, const std::string& languageName) {
  SetStringtableLanguage(languageName);
  return LoadStringtable(kSetupTableName, fileName.c_str(), kSetupTablePriority, true);
}

std::string LookupSetupTableString(const std::string& key) { return LookupString(key.c_str()); }
