// setupkit extract FILE.bin [ENTRY...] -o DIR [--codepage N]
//
// Entry names are read in the code page the bank records (or --codepage for a bank that records
// none; without either, the file names are the stored bytes). ENTRY names are given in UTF-8.
#include "bank_extract.h"
#include "code_page.h"
#include "collected_diagnostics.h"
#include "engine_platform.h"
#include "qf_bank.h"
#include "command_line.h"
#include "commands.h"

int RunExtract(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(args, {"-o", "--codepage"}, {});
  if (!parsed.error.empty() || parsed.positional.empty() || !parsed.values.count("-o"))
  {
    err << "setupkit extract: " << (parsed.error.empty() ? "expected FILE.bin [ENTRY...] -o DIR" : parsed.error)
        << "\n";
    return 2;
  }
  unsigned codePage = 0;
  if (const int code = ReadCodePageOption(parsed.values, "extract", err, codePage))
    return code;
  const std::string& bankPath = parsed.positional[0];
  const std::string& folder = parsed.values.at("-o");
  CollectedDiagnostics diagnostics;
  QFBank bank;
  if (!bank.OpenFile(bankPath))
  {
    err << "setupkit extract: " << bankPath << ": not a readable bank\n";
    diagnostics.Flush(err);
    return 1;
  }
  if (const unsigned recorded = BankCodePage(bank))
    codePage = recorded;
  // The named entries (any case), or all of them.
  std::vector<const BankEntry*> chosen;
  int failures = 0;
  if (parsed.positional.size() == 1)
  {
    for (const BankEntry& e : bank.Entries())
      chosen.push_back(&e);
  }
  for (size_t i = 1; i < parsed.positional.size(); ++i)
  {
    std::string stored = parsed.positional[i];
    if (codePage != 0 && !Utf8ToCodePage(parsed.positional[i], codePage, stored))
      stored.clear();
    const BankEntry* e = stored.empty() ? nullptr : bank.Find(stored);
    if (!e)
    {
      err << "setupkit extract: " << bankPath << ": no entry '" << parsed.positional[i] << "'\n";
      ++failures;
      continue;
    }
    chosen.push_back(e);
  }
  size_t written = 0;
  // The file names come from the stored names through the engine's name conversion.
  EngineSetNameCodePage(codePage);
  for (const BankEntry* e : chosen)
  {
    std::string error;
    if (ExtractBankEntry(bank, *e, folder, error))
    {
      ++written;
      continue;
    }
    err << "setupkit extract: " << bankPath << ": " << StoredNameForDisplay(error, codePage) << "\n";
    ++failures;
  }
  EngineSetNameCodePage(0);
  out << written << " files written to " << folder << "\n";
  if (failures > 0)
    diagnostics.Flush(err);
  return failures > 0 ? 1 : 0;
}
