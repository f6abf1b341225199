#pragma once
// Runs another program directly from an argument vector (no shell, so nothing in a path
// is ever interpreted), feeding it `input` on standard input and collecting its standard
// output and error together.
#include <string>
#include <vector>

// The program's exit code, or -1 when it could not be started or did not exit normally
// (the reason is then in `output`). argv[0] is looked up in PATH.
int RunProgram(const std::vector<std::string>& argv, const std::string& input, std::string& output);
