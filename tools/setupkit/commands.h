#pragma once
// The subcommands of setupkit. Each takes the arguments after its name, writes what it
// did to `out` and every error (naming the file and the reason) to `err`, and answers
// the process exit code: 0 done, 1 failed, 2 bad usage.
#include <ostream>
#include <string>
#include <vector>

using CommandArgs = std::vector<std::string>;

int RunPack(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunList(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunExtract(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunCrc(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunBuild(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunVerify(const CommandArgs& args, std::ostream& out, std::ostream& err);
int RunSign(const CommandArgs& args, std::ostream& out, std::ostream& err);

struct SetupkitCommand
{
  const char* name;
  int (*run)(const CommandArgs& args, std::ostream& out, std::ostream& err);
  const char* usage;
};

// Every subcommand, for the dispatcher and the help text.
const std::vector<SetupkitCommand>& SetupkitCommands();

// Dispatches argv (without the program name). Exit code as above.
int RunSetupkit(const CommandArgs& args, std::ostream& out, std::ostream& err);
