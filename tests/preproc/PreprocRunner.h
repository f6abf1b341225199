// Runs the preprocessor over an in-memory file set.
#pragma once

#include "CPreprocessorFunctions.h"
#include "DiagnosticRecorder.h"
#include "QOStream.h"

#include <string>
#include <utility>
#include <vector>

// Runs the preprocessor on files held in memory and hands back its result flag, error code, output
// and log as plain values. The log is captured by a recorder that is installed only while
// RunPreproc runs, so each result holds the lines of its own run.
struct PreprocResult
{
  bool ok = false;
  int error = 0;
  std::string text;
  std::vector<std::string> log;
};

using FileSet = std::vector<std::pair<std::string, std::string>>;

inline PreprocResult RunPreproc(const FileSet& files, const std::string& top,
                                const PreprocOptions& options = PreprocOptions())
{
  MemoryPreprocFileSystem fs;
  for (const auto& file : files) fs.AddFile(file.first, file.second);
  CPreprocessorFunctions functions(&fs);
  DiagnosticRecorder diagnostics;
  QOStrStream out;
  PreprocResult result;
  result.ok = functions.Preprocess(out, top.c_str(), options, &result.error);
  // A null str() is replaced by an empty string, since assign must not be given a null pointer.
  result.text.assign(out.str() ? out.str() : "", out.pcount());
  result.log = diagnostics.lines;
  return result;
}

// One file called "main.csv".
inline PreprocResult RunText(const std::string& text, const PreprocOptions& options = PreprocOptions())
{
  return RunPreproc({{"main.csv", text}}, "main.csv", options);
}
