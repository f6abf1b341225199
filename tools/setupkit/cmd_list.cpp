// setupkit list FILE.bin [--codepage N]
//
// Names are shown as UTF-8 from the code page the bank records (or --codepage for a bank that
// records none; without either, as stored).
#include "code_page.h"
#include "collected_diagnostics.h"
#include "command_line.h"
#include "commands.h"
#include "qf_bank.h"

#include <cstdio>

namespace {

const char* MethodName(uint32_t method)
{
  switch (method)
  {
  case kBankMethodStored:
    return "stored";
  case kBankMethodCompressed:
    return "lz";
  case kBankMethodEncrypted:
    return "enc";
  default:
    return "?";
  }
}

}  // namespace

int RunList(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(args, {"--codepage"}, {});
  if (!parsed.error.empty() || parsed.positional.size() != 1)
  {
    err << "setupkit list: " << (parsed.error.empty() ? "expected FILE.bin [--codepage N]" : parsed.error) << "\n";
    return 2;
  }
  unsigned codePage = 0;
  if (const int code = ReadCodePageOption(parsed.values, "list", err, codePage))
    return code;
  const std::string& bankPath = parsed.positional[0];
  CollectedDiagnostics diagnostics;
  QFBank bank;
  if (!bank.OpenFile(bankPath))
  {
    err << "setupkit list: " << bankPath << ": not a readable bank\n";
    diagnostics.Flush(err);
    return 1;
  }
  if (!bank.Prefix().empty())
    out << "prefix " << bank.Prefix() << "\n";
  for (const auto& kv : bank.Properties())
    out << "property " << kv.first << "=" << kv.second << "\n";
  if (const unsigned recorded = BankCodePage(bank))
    codePage = recorded;
  char line[64];
  uint64_t unpacked = 0, stored = 0;
  for (const BankEntry& e : bank.Entries())
  {
    std::snprintf(line, sizeof line, "%12u %12u %-6s ", e.unpackedSize, e.dataSize, MethodName(e.method));
    out << line << StoredNameForDisplay(e.name, codePage) << "\n";
    unpacked += e.unpackedSize;
    stored += e.dataSize;
  }
  out << bank.Entries().size() << " entries, " << unpacked << " bytes in " << stored << " bytes\n";
  // A short bank still lists; say so.
  diagnostics.Flush(err);
  return 0;
}
