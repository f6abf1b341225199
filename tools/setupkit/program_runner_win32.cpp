#include "program_runner.h"

// The Windows builds of setupkit do not sign (signing runs the Linux osslsigncode).
int RunProgram(const std::vector<std::string>& argv, const std::string&, std::string& output)
{
  output = (argv.empty() ? std::string("a program") : argv[0]) + ": running other programs needs the Linux setupkit";
  return -1;
}
