// setupkit pack DIR -o FILE.bin [--compress] [--prefix P] [--codepage N]
#include "bank_writer.h"
#include "bank_format.h"
#include "code_page.h"
#include "command_line.h"
#include "commands.h"

// Returns 2 for a usage error or a malformed code page number, and 1 when the code page is unknown
// or collecting, naming or writing fails. All names are converted before WriteBank runs, so a name
// that does not fit stops the command before that call.
int RunPack(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(args, {"-o", "--prefix", "--codepage"}, {"--compress"});
  if (!parsed.error.empty() || parsed.positional.size() != 1 || !parsed.values.count("-o"))
  {
    err << "setupkit pack: " << (parsed.error.empty() ? "expected DIR -o FILE.bin" : parsed.error) << "\n";
    return 2;
  }
  // Starting from a nonzero default means ReadCodePageOption checks that the converter knows the
  // code page even when --codepage is absent.
  unsigned codePage = kDefaultKitCodePage;
  if (const int code = ReadCodePageOption(parsed.values, "pack", err, codePage))
    return code;
  const std::string& folder = parsed.positional[0];
  const std::string& bankPath = parsed.values.at("-o");

  std::vector<BankInput> inputs;
  std::string error;
  if (!CollectBankInputs(folder, inputs, error))
  {
    err << "setupkit pack: " << error << "\n";
    return 1;
  }
  // Entry names in the code page of the machines the bank is made for.
  for (BankInput& input : inputs)
  {
    // The same string is source and result. This works because EntryNameInCodePage builds its
    // answer separately and assigns it only on success.
    if (!EntryNameInCodePage(input.entryName, codePage, input.entryName, error))
    {
      err << "setupkit pack: " << input.path << ": " << error << "\n";
      return 1;
    }
  }
  BankWriteOptions options;
  options.compress = parsed.flags.count("--compress") > 0;
  if (parsed.values.count("--prefix"))
    options.prefix = parsed.values.at("--prefix");
  std::vector<BankWrittenEntry> written;
  if (!WriteBank(inputs, options, bankPath, error, &written))
  {
    err << "setupkit pack: " << error << "\n";
    return 1;
  }
  // The sizes are summed in 64 bits so that the totals of many entries do not wrap.
  uint64_t unpacked = 0, stored = 0;
  size_t compressed = 0;
  for (const BankWrittenEntry& e : written)
  {
    unpacked += e.unpackedSize;
    stored += e.dataSize;
    // The comparison adds 1 or 0, so entries WriteBank reports with another method count in the
    // total but not as compressed.
    compressed += e.method == kBankMethodCompressed;
  }
  out << bankPath << ": " << written.size() << " entries (" << compressed << " compressed), " << unpacked
      << " bytes in " << stored << " bytes\n";
  return 0;
}
