/*
 * Keeps a process-wide list of string tables, fills them from preprocessed files and looks keys up
 * across them. LoadStringtable offers the file to the hook first, then preprocesses it, picks or
 * creates the table and has the parser add the rows for the current language. LookupString walks
 * the list from the front, so the order kept by CreateTable decides which table wins when several
 * hold a key.
 */
#include "Stringtable.h"

#include "AppFrame.h"
#include "CPreprocessorFunctions.h"
#include "CaseInsensitive.h"
#include "QOStream.h"
#include "StringTable.h"
#include "StringtableParser.h"

#include <memory>
#include <vector>

namespace
{
// Highest priority first; among equal priorities the older table first.
std::vector<std::unique_ptr<StringTable>>& Tables()
{
  static std::vector<std::unique_ptr<StringTable>> tables;
  return tables;
}

std::string& Language()
{
  static std::string language;
  return language;
}

// As the default hook this lets LoadStringtable call g_loadHook without a null test.
bool DeclineLoad(const char*, const char*, float, bool) { return false; }
StringtableLoadHook g_loadHook = DeclineLoad;

StringTable* FindTable(const std::string& name)
{
  for (auto& table : Tables())
  {
    if (EqualsIgnoreCase(table->GetName(), name)) return table.get();
  }
  return nullptr;
}

StringTable& CreateTable(const std::string& name, float priority)
{
  auto& tables = Tables();
  // Stepping past equal priorities puts a new table behind its older peers: priority 2 added to 3,
  // 2, 1 lands just before 1.
  auto at = tables.begin();
  while (at != tables.end() && (*at)->GetPriority() >= priority) ++at;
  return **tables.insert(at, std::make_unique<StringTable>(name, priority));
}

StringTable& PrepareTable(const std::string& name, float priority, bool clearFirst)
{
  StringTable* found = FindTable(name);
  if (!found) return CreateTable(name, priority);
  // An existing table keeps its own priority and place in the list; the passed priority is not
  // applied to it.
  StringTable& table = *found;
  DIAG_ASSERT(table.GetPriority() == priority);
  if (clearFirst) table.Clear();
  return table;
}
} // namespace

void SetStringtableLanguage(const std::string& languageName) { Language() = languageName; }

const std::string& GetStringtableLanguage() { return Language(); }

void SetStringtableLoadHook(StringtableLoadHook hook) { g_loadHook = hook ? hook : DeclineLoad; }

bool LoadStringtable(const char* tableName, const char* fileName, float priority, bool clearFirst)
{
  if (g_loadHook(tableName, fileName, priority, clearFirst)) return true;

  CPreprocessorFunctions& preprocessor = *GPreprocessorFunctions;
  if (!preprocessor.Files().FileExists(fileName)) return false;

  QOStrStream text;
  if (!preprocessor.Preprocess(text, fileName))
  {
    LogF("Stringtable %s: preprocessor error", fileName);
    return false;
  }
  StringTable& table = PrepareTable(tableName, priority, clearFirst);
  ParseStringtableText(table, text.str(), text.pcount(), Language());
  return true;
}

std::string LookupString(const char* key)
{
  // A null key is looked up as an empty string, because std::string must not be built from a null
  // pointer.
  const std::string wanted(key ? key : "");
  for (auto& table : Tables())
  {
    if (const std::string* value = table->Find(wanted)) return *value;
  }
  LogF("String %s not found", wanted.c_str());
  return kMissingStringText;
}

void ClearStringtables() { Tables().clear(); }
