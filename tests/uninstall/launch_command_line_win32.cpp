// uninstall_launch.exe "COMMAND LINE"
//
// Starts a command line the way the programs list starts an uninstall entry's "UninstallString",
// and the way Windows hands it to the program: the line exactly as written, an unquoted program
// path with blanks included (entries of earlier versions). The program is the quoted part of a
// quoted line, else the shortest leading part, cut at a blank, that names a file (".exe" added
// when the name has none); it is passed to CreateProcess separately because wine would otherwise
// put quotes around such a program part in the new process's command line.
// Waits for the program and ends with its exit code (255 when it cannot be started).
#include <windows.h>

#include <string>

namespace {

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ProgramOf(const std::wstring& commandLine) {
  if (!commandLine.empty() && commandLine[0] == L'"') {
    const size_t quote = commandLine.find(L'"', 1);
    return quote == std::wstring::npos ? std::wstring() : commandLine.substr(1, quote - 1);
  }
  for (size_t cut = 0; cut <= commandLine.size(); ++cut) {
    if (cut < commandLine.size() && commandLine[cut] != L' ') continue;
    const std::wstring part = commandLine.substr(0, cut);
    if (IsFile(part)) return part;
    if (IsFile(part + L".exe")) return part + L".exe";
  }
  return std::wstring();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 255;
  std::wstring commandLine = argv[1];
  const std::wstring program = ProgramOf(commandLine);
  if (program.empty()) return 255;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process))
    return 255;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
