// Fuzzes the CSV table parser. The first byte picks the language looked for; the rest is the
// table text as it comes out of the preprocessor.
#include "AppFrame.h"
#include "CsvFieldReader.h"
#include "StringTable.h"
#include "StringtableParser.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
class QuietDiagnostics : public AppFrameFunctions
{
protected:
  void WriteLine(const char*) override {}
};

const char* const kLanguages[] = {"English", "Czech", "German", "Spanish", "French", "Italian", "Polish", "Russian"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static QuietDiagnostics quiet;
  CurrentAppFrameFunctions = &quiet;
  if (size == 0) return 0;

  const std::string language = kLanguages[data[0] % 8];
  const char* text = reinterpret_cast<const char*>(data + 1);
  StringTable table("global", 0);
  ParseStringtableText(table, text, size - 1, language);
  table.Find("SETUP_STR_APP_NAME");

  // Every field the reader hands out respects the cut, and the reader always moves on.
  CsvFieldReader reader(text, size - 1);
  while (!reader.AtEnd())
  {
    if (reader.ReadField().size() > kMaxCsvFieldLength) __builtin_trap();
    reader.SkipLine();
  }
  return 0;
}
