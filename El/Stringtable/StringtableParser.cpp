#include "StringtableParser.h"

#include "AppFrame.h"
#include "CaseInsensitive.h"
#include "CsvFieldReader.h"
#include "StringTable.h"

namespace
{
const std::string kHeaderKey = "LANGUAGE";
const std::string kCommentKey = "COMMENT";

// Moves the reader past the header row; false when the text has none.
bool FindHeaderRow(CsvFieldReader& reader)
{
  while (!reader.AtEnd())
  {
    std::string first = reader.ReadField();
    if (EqualsIgnoreCase(first, kHeaderKey)) return true;
    reader.SkipLine();
  }
  return false;
}

// Reads the rest of the header row and answers the language's column (0 when not found).
int LanguageColumn(CsvFieldReader& reader, const std::string& language)
{
  int column = 0;
  for (;; ++column)
  {
    std::string cell = reader.ReadField();
    if (cell.empty())
    {
      LogF("Unsupported language %s in stringtable", language.c_str());
      column = 0;
      break;
    }
    if (EqualsIgnoreCase(cell, language)) break;
  }
  reader.SkipLine();
  return column;
}
} // namespace

void ParseStringtableText(StringTable& table, const char* text, size_t size, const std::string& language)
{
  CsvFieldReader reader(text, size);
  if (!FindHeaderRow(reader)) return;
  const int column = LanguageColumn(reader, language);

  while (!reader.AtEnd())
  {
    std::string key = reader.ReadField();
    if (!key.empty() && !EqualsIgnoreCase(key, kCommentKey))
    {
      for (int i = 0; i < column; ++i) reader.ReadField();
      table.Add(key, reader.ReadField());
    }
    reader.SkipLine();
  }
}
