// The installer's command line: "-debug", the path of a data module and the switches of
// unattended runs, in any order. Switches start with '/' or '-' and are read without regard to
// case:
//
//   /SILENT            no wizard and no questions; only the install progress is shown
//   /VERYSILENT, /S    no window at all
//   /DIR="path"        the install folder in place of the script's
//   /D=path            the same; runs to the end of the line and may hold blanks unquoted
//   /LOG[="file"]      a plain-text log of the run (no name: a dated file in the temp folder)
//   /NORESTART         never restart Windows (a run that needs one ends with 3010)
//   /LANG=xx           the string-table language (cs de en es fr it pl ru, or the column name)
//   /SUPPRESSMSGBOXES  with /SILENT every message box takes its default answer
//   /?, /HELP          the switches and exit codes in a message box
//   -debug             unrecognised script lines are reported
//
// Any other argument is the data module's path; a second one, or an unknown or malformed
// switch, makes the command line invalid.
#pragma once

#include <string>
#include <vector>

enum class SetupQuietMode { Interactive, Silent, VerySilent };

struct SetupCommandLine {
  bool debugMode = false;
  std::wstring dataModulePath;
  SetupQuietMode quiet = SetupQuietMode::Interactive;
  bool installFolderGiven = false;
  std::wstring installFolder;
  bool logRequested = false;
  std::wstring logPath;           // empty with logRequested: a dated file in the temp folder
  bool noRestart = false;
  unsigned languagePrimary = 0;   // primary language id of /LANG (0: the user's language)
  bool suppressMessageBoxes = false;
  bool showHelp = false;
  bool valid = true;
  std::wstring invalidArgument;   // the argument that made the line invalid

  bool Unattended() const { return quiet != SetupQuietMode::Interactive; }
};

// `arguments`: the command line after the program name, as the process received it (quotes
// group blanks and are removed; "/D=" takes the rest of the line).
SetupCommandLine ParseSetupCommandLine(const std::wstring& arguments);

// The same over arguments that are already split (each "/D=" argument is the whole folder).
SetupCommandLine ParseSetupCommandLine(const std::vector<std::wstring>& arguments);

// The part of a whole process command line after the program name (quoted or not).
std::wstring ArgumentsOfCommandLine(const std::wstring& commandLine);

// The primary language id of a /LANG value (two-letter code or column name, any case), or 0.
unsigned SetupLanguageOfSwitch(const std::wstring& value);

// The text of /? (switches and exit codes), English: it is shown before any table is read.
const wchar_t* SetupCommandLineHelp();
