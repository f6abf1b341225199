/*
 * Cuts text into fields with one cursor that ReadField and SkipLine both advance. ReadField stops
 * before an unquoted line end, so the caller needs SkipLine to reach the next row.
 */
#include "CsvFieldReader.h"

namespace
{
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

void Append(std::string& field, char c)
{
  // Excess characters are dropped while the cursor still moves past them, so the next field starts
  // correctly.
  if (field.size() < kMaxCsvFieldLength) field.push_back(c);
}
} // namespace

std::string CsvFieldReader::ReadField()
{
  std::string field;
  while (_pos < _end && IsBlank(*_pos)) ++_pos;
  if (_pos >= _end || IsLineEnd(*_pos)) return field;

  if (*_pos == '"')
  {
    ++_pos;
    while (_pos < _end)
    {
      char c = *_pos++;
      if (c == '"')
      {
        if (_pos < _end && *_pos == '"')
        {
          ++_pos;
          Append(field, '"');
          continue;
        }
        break;
      }
      Append(field, c);
    }
    // Whatever stands between the closing quote and the separator is not part of the field.
    while (_pos < _end && *_pos != ',' && !IsLineEnd(*_pos)) ++_pos;
  }
  else
  {
    while (_pos < _end && *_pos != ',' && !IsLineEnd(*_pos)) Append(field, *_pos++);
  }
  // For a,,b the second call finds this comma at once and returns an empty field.
  if (_pos < _end && *_pos == ',') ++_pos;
  return field;
}

void CsvFieldReader::SkipLine()
{
  while (_pos < _end)
  {
    char c = *_pos++;
    if (c == '\n') return;
    if (c == '\r')
    {
      if (_pos < _end && *_pos == '\n') ++_pos;
      return;
    }
  }
}
