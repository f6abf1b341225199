// Fuzzes the preprocessor over a small in-memory file set. The input holds up to four files
// separated by 0x01 bytes: "main.csv", "common.csv", "lang\inc.csv" and "lang\deep.csv", so the
// fuzzer can reach includes, relative and rooted names, and the include depth limit.
#include "CPreprocessorFunctions.h"
#include "QOStream.h"
#include "AppFrame.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
class QuietDiagnostics : public AppFrameFunctions
{
protected:
  void WriteLine(const char*) override {}
};

const char* const kNames[] = {"main.csv", "common.csv", "lang\\inc.csv", "lang\\deep.csv"};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static QuietDiagnostics quiet;
  CurrentAppFrameFunctions = &quiet;

  MemoryPreprocFileSystem files;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t file = 0; file < 4 && start <= size; ++file)
  {
    size_t end = start;
    while (end < size && text[end] != '\x01') ++end;
    files.AddFile(kNames[file], std::string(text + start, end - start));
    start = end + 1;
  }

  PreprocOptions options;
  options.limits.maxOutput = 1 << 16;
  if (size > 0 && (data[0] & 1)) options.lineMarkers = true;
  options.defines.push_back({"PREDEFINED", "value"});

  CPreprocessorFunctions functions(&files);
  QOStrStream out;
  int error = 0;
  const bool ok = functions.Preprocess(out, "main.csv", options, &error);
  // A run either succeeds (perhaps after dropping a call) or reports a fatal code; never both.
  if (ok == IsFatalPreprocError(error)) __builtin_trap();
  if (out.pcount() > options.limits.maxOutput) __builtin_trap();
  return 0;
}
