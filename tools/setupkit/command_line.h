#pragma once
// A small parser for "positional... --option value --flag" command lines.
#include <map>
#include <set>
#include <string>
#include <vector>

struct ParsedArgs
{
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;  // options that take a value, by name
  std::set<std::string> flags;                // options without a value
  std::string error;                          // set when the line is not understood
};

// `valueOptions` take the next argument ("-o" / "--prefix"), `flagOptions` stand alone.
// Anything else beginning with '-' is an error; "--" ends the options.
ParsedArgs ParseArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
                     const std::set<std::string>& flagOptions);
