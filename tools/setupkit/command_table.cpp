/*
 * Maps subcommand names to their functions and runs the one named by the first argument. The
 * dispatcher and the usage text walk the same table, so one new row serves both.
 */
#include "commands.h"

const std::vector<SetupkitCommand>& SetupkitCommands()
{
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<SetupkitCommand> commands = {
      {"pack", RunPack, "pack DIR -o FILE.bin [--compress] [--prefix P]   bank of every file below DIR"},
      {"list", RunList, "list FILE.bin [--codepage N]                     entries of a bank"},
      {"extract", RunExtract,
       "extract FILE.bin [ENTRY...] -o DIR [--codepage N]\n"
       "                                                   write entries as files below DIR"},
      {"crc", RunCrc, "crc FILE|DIR... [--base DIR] [-o setup.crc]      checksum list lines"},
      {"build", RunBuild,
       "build KITDIR -o DISTDIR [--setup-exe PATH] [--codepage N] [--quiet] [--threads N]\n"
       "        [--sign-pfx CERT.pfx] [--sign-pass-file FILE] [--sign-timestamp URL]\n"
       "                                                   distribution from a kit (see kit.txt)"},
      {"verify", RunVerify, "verify DISTDIR [--disc FOLDER]... [--codepage N] check a distribution as the installer reads it"},
      {"sign", RunSign,
       "sign FILE... --sign-pfx CERT.pfx [--sign-pass-file FILE] [--sign-timestamp URL]\n"
       "                                                   Authenticode-sign executables in place"},
  };
  return commands;
}

int RunSetupkit(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  if (!args.empty())
  {
    for (const SetupkitCommand& c : SetupkitCommands())
    {
      // The name itself is cut off, and the command's exit code is passed on unchanged.
      if (args[0] == c.name)
        return c.run(CommandArgs(args.begin() + 1, args.end()), out, err);
    }
  }
  const bool help = !args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "help");
  // Requested help goes to `out` with exit code 0; a missing or unknown command gets the same
  // usage on `err` with 2, so a calling script sees a failure.
  std::ostream& to = help ? out : err;
  if (!args.empty() && !help)
    to << "setupkit: unknown command '" << args[0] << "'\n";
  to << "usage: setupkit COMMAND ...\n";
  for (const SetupkitCommand& c : SetupkitCommands())
    to << "  setupkit " << c.usage << "\n";
  return help ? 0 : 2;
}
