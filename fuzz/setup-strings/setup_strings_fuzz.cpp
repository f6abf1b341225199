// Input: one table value or script line (UTF-8 bytes).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "Stringtable.h"
#include "final_action.h"
#include "setup_command_line.h"
#include "setup_strings.h"
#include "text_encoding.h"

// Runs once before the first input; the table and product name set here are shared by all inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Placeholders that refer to each other and to themselves, with escapes and "%0".
  const std::filesystem::path table = std::filesystem::temp_directory_path() / "setup_strings_fuzz.csv";
  // The unnamed stream closes at the end of this statement, so the file is complete before
  // LoadStringtable opens it.
  std::ofstream(table, std::ios::binary) << "LANGUAGE,English\r\nA,$B and $A\r\nB,%0 \\n$C\r\nC,$\r\nD,\r\n"
                                            "E,\"x\\\"\"$\"\r\n";
  SetStringtableLanguage("English");
  LoadStringtable("global", table.string().c_str(), 0, true);
  std::remove(table.string().c_str());
  // Holds "$A", whose table value names A again, so inserting this name can lead back into the
  // cycle.
  SetSetupProductName(L"%0$A");
  return 0;
}

// Compares no results: a run fails only by crashing, hanging or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::wstring text = Utf8ToWide(ResolveSetupEscapes(bytes));
  (void)WideToUtf8(text);
  (void)LocalizeSetupString(text);
  // Expansion changes its argument in place, so a copy lets both modes start from the same text.
  // Only the result of the false mode goes on to ParseFinalAction, whose target feeds the later
  // calls.
  std::wstring window = text;
  ExpandPlaceholders(window, true);
  ExpandPlaceholders(text, false);
  const FinalAction action = ParseFinalAction(text);
  (void)ResolveLanguageTarget(action.target, L".german", [](const std::wstring& p) { return p.size() % 2 == 0; });
  std::wstring program, arguments;
  bool hasArguments = false;
  SplitProgramAndArguments(action.target, program, arguments, hasArguments);
  (void)ParseSetupCommandLine({text});
  return 0;
}
