// Uninstall.exe: removes what an install log lists (see docs/uninstall.md).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "uninstall_run.h"
#include "uninstall_texts.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < count; ++i) args.push_back(argv[i]);
  if (argv) LocalFree(argv);

  UninstallOptions options;
  if (!ParseUninstallOptions(args, options)) return UninstallExit::kBadCommandLine;
  return RunUninstall(options);
}
