/*
 * Sorts arguments into positional ones, option values and flags in one left-to-right pass that
 * stops at the first error.
 */
#include "command_line.h"

ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions)
{
  ParsedArgs parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& a = args[i];
    // A lone "-" and an empty argument count as positional.
    if (optionsEnded || a.size() < 2 || a[0] != '-')
    {
      parsed.positional.push_back(a);
      continue;
    }
    if (a == "--")
    {
      optionsEnded = true;
      continue;
    }
    if (valueOptions.count(a))
    {
      if (i + 1 >= args.size())
      {
        parsed.error = a + " needs a value";
        return parsed;
      }
      // The next argument is taken whatever it looks like: "-o --quiet" stores "--quiet" under
      // "-o". A repeated option keeps its last value.
      parsed.values[a] = args[++i];
      continue;
    }
    if (flagOptions.count(a))
    {
      parsed.flags.insert(a);
      continue;
    }
    parsed.error = "unknown option " + a;
    return parsed;
  }
  return parsed;
}
