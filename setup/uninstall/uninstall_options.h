// The uninstaller's command line:
//   Uninstall.exe [/S] [log]
// /S (also -S, /silent, -silent, --silent, /VERYSILENT, -VERYSILENT; any case) removes without asking and without messages.
// log names the install log; a relative name is taken from the uninstaller's own folder. Without
// it the log is the one with the program's own base name in its own folder (Uninstall.exe reads
// Uninstall.log). "/finish <wait handle> <list handle>" is the self-delete's second stage
// (internal; both handles inherited from the first stage).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct UninstallOptions {
  bool silent = false;
  std::wstring log;            // as given; empty = the default log
  bool finish = false;         // second stage of the self-delete
  unsigned long long waitHandle = 0;  // the first stage's process
  unsigned long long listHandle = 0;  // the section holding the list of what is left to delete
};

// Where the arguments begin in the program's own command line. The programs list hands an
// uninstall entry's command to Windows as written; the installer writes it quoted, but earlier
// versions wrote it unquoted ("C:\Program Files\Game\Uninstall.exe"), and for such an entry
// Windows runs the shortest leading part, cut at a blank, that names a program. So an unquoted program part is the shortest such part that
// `namesThisProgram` accepts, or up to the first blank when none does; a quoted one ends at the
// first blank after its closing quote. Blanks before the program part are skipped.
size_t ArgumentsStart(const std::wstring& commandLine,
                      const std::function<bool(const std::wstring&)>& namesThisProgram);

// Reads the arguments after the program name. Unknown options are ignored; false when more than
// one log is named or "/finish" lacks one of its handles.
bool ParseUninstallOptions(const std::vector<std::wstring>& args, UninstallOptions& options);

// The log that goes with a program path: the folder and base name of the program with its
// extension replaced by ".log" (appended when it has none).
std::wstring DefaultLogPathFor(const std::wstring& programPath);

// The log to read: `given` when it is a full path, else `given` below the program's folder; the
// default log when nothing was given.
std::wstring ResolveLogPath(const std::wstring& given, const std::wstring& programPath);

// The folder of a path with its trailing backslash ("C:\Games\Veskar\" for a file in it).
std::wstring FolderOf(const std::wstring& path);
