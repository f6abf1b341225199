// Uninstall.exe: removes what an install log lists (see docs/uninstall.md).
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "system_library.h"
#include "uninstall_run.h"
#include "uninstall_texts.h"

namespace {

std::wstring FullLongPath(const std::wstring& path) {
  wchar_t full[MAX_PATH * 2] = {};
  const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 2, full, nullptr);
  if (length == 0 || length >= MAX_PATH * 2) return std::wstring();
  wchar_t longer[MAX_PATH * 2] = {};
  const DWORD longLength = GetLongPathNameW(full, longer, MAX_PATH * 2);
  return (longLength > 0 && longLength < MAX_PATH * 2) ? std::wstring(longer) : std::wstring(full);
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Whether a leading part of the command line names this program, as Windows resolves it
// (relative to the current folder, ".exe" added).
bool NamesThisProgram(const std::wstring& candidate) {
  wchar_t module[MAX_PATH * 2] = {};
  const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH * 2);
  if (length == 0 || length >= MAX_PATH * 2) return false;
  const std::wstring program = FullLongPath(module);
  return SamePath(FullLongPath(candidate), program) || SamePath(FullLongPath(candidate + L".exe"), program);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Before anything can load a DLL: none from beside Uninstall.exe or the current folder.
  RestrictDllSearchToSystemFolder();

  // The arguments after the program part; that part may be an unquoted path with blanks, as the
  // uninstall entry writes it, which the usual splitting would cut into pieces.
  const std::wstring commandLine = GetCommandLineW();
  const std::wstring rest = L"x" + commandLine.substr(ArgumentsStart(commandLine, NamesThisProgram));
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(rest.c_str(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < count; ++i) args.push_back(argv[i]);
  if (argv) LocalFree(argv);

  UninstallOptions options;
  if (!ParseUninstallOptions(args, options)) return UninstallExit::kBadCommandLine;
  return RunUninstall(options);
}
