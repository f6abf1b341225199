// setupkit extract FILE.bin [ENTRY...] -o DIR
#include "bank_extract.h"
#include "collected_diagnostics.h"
#include "command_line.h"
#include "commands.h"

int RunExtract(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(args, {"-o"}, {});
  if (!parsed.error.empty() || parsed.positional.empty() || !parsed.values.count("-o"))
  {
    err << "setupkit extract: " << (parsed.error.empty() ? "expected FILE.bin [ENTRY...] -o DIR" : parsed.error)
        << "\n";
    return 2;
  }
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
    const BankEntry* e = bank.Find(parsed.positional[i]);
    if (!e)
    {
      err << "setupkit extract: " << bankPath << ": no entry '" << parsed.positional[i] << "'\n";
      ++failures;
      continue;
    }
    chosen.push_back(e);
  }
  size_t written = 0;
  for (const BankEntry* e : chosen)
  {
    std::string error;
    if (ExtractBankEntry(bank, *e, folder, error))
    {
      ++written;
      continue;
    }
    err << "setupkit extract: " << bankPath << ": " << error << "\n";
    ++failures;
  }
  out << written << " files written to " << folder << "\n";
  if (failures > 0)
    diagnostics.Flush(err);
  return failures > 0 ? 1 : 0;
}
