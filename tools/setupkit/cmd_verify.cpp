// setupkit verify DISTDIR [--disc FOLDER]... [--codepage N]
//
// Reads a built distribution the way the installer will and prints one line per problem,
// then a summary. Exit 0 when there is none, 1 when there is any.
#include "code_page.h"
#include "command_line.h"
#include "commands.h"
#include "distribution_check.h"

int RunVerify(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  // --disc may be given several times, so it is taken out before the common parser.
  DistributionCheckOptions options;
  CommandArgs rest;
  for (size_t i = 0; i < args.size(); ++i)
  {
    if (args[i] == "--disc" && i + 1 < args.size())
      options.discFolders.push_back(args[++i]);
    else
      rest.push_back(args[i]);
  }
  const ParsedArgs parsed = ParseArgs(rest, {"--codepage"}, {});
  if (!parsed.error.empty() || parsed.positional.size() != 1)
  {
    err << "setupkit verify: " << (parsed.error.empty() ? "expected DISTDIR [--disc FOLDER]..." : parsed.error)
        << "\n";
    return 2;
  }
  if (const int code = ReadCodePageOption(parsed.values, "verify", err, options.codePage))
    return code;
  const DistributionReport report = CheckDistribution(parsed.positional[0], options);
  for (const std::string& line : report.problems)
    out << line << "\n";
  out << DistributionSummary(parsed.positional[0], report) << "\n";
  return report.problems.empty() ? 0 : 1;
}
