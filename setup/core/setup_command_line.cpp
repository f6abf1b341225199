/*
 * Turns the text after the program name into a SetupCommandLine and reports problems only through
 * its fields. SplitArguments applies the quoting rules and remembers where each argument began;
 * Parse then separates the data module path from the switches, which ApplySwitch stores. The start
 * positions matter for "/D=" alone, which goes back to the raw line. A bad argument marks the
 * result invalid without stopping the parse, so later switches still take effect and the caller
 * has to look at valid.
 */
#include "setup_command_line.h"

#include <cwctype>

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// One argument: its text without quotes and where it starts in the line.
struct Argument {
  std::wstring text;
  size_t start = 0;
};

// The system's rules for splitting a command line: blanks outside quotes separate, quotes group
// and are removed, 2n backslashes before a quote stand for n and the quote groups, 2n+1 for n
// and a literal quote; other backslashes are kept as they are.
std::vector<Argument> SplitArguments(const std::wstring& line) {
  std::vector<Argument> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    Argument argument;
    argument.start = i;
    bool quoted = false;
    // Each pass consumes a run of backslashes, then at most one quote or ordinary character.
    // Blanks end the argument only while quoted is false, so a quote that is never closed takes
    // the rest of the line.
    while (i < line.size() && (quoted || !IsBlank(line[i]))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == L'"') {
        // Two backslashes before a quote add one backslash and toggle quoting; three add one
        // backslash and a literal quote.
        argument.text.append(backslashes / 2, L'\\');
        if (backslashes % 2) {
          argument.text.push_back(L'"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        argument.text.append(backslashes, L'\\');
        // The run of backslashes may have ended at the end of the line or at a separating blank,
        // so both are tested again before a character is taken.
        if (i < line.size() && (quoted || !IsBlank(line[i]))) argument.text.push_back(line[i++]);
      }
    }
    out.push_back(std::move(argument));
  }
  return out;
}

// A value may come with its own quotes once the line's were removed ("/DIR=\"C:\Games\"").
std::wstring WithoutEnclosingQuotes(std::wstring value) {
  // The length test keeps a lone quote, which is both front and back, from being stripped as a
  // pair.
  if (value.size() >= 2 && value.front() == L'"' && value.back() == L'"') value = value.substr(1, value.size() - 2);
  return value;
}

// "/D=" runs to the end of the line: blanks stay, enclosing quotes and trailing blanks go.
std::wstring RestOfLine(const std::wstring& line, size_t from) {
  std::wstring rest = line.substr(from);
  while (!rest.empty() && IsBlank(rest.back())) rest.pop_back();
  return WithoutEnclosingQuotes(rest);
}

// Keeps the first offending argument for the report; later ones leave it unchanged.
bool Invalid(SetupCommandLine& line, const std::wstring& argument) {
  line.valid = false;
  if (line.invalidArgument.empty()) line.invalidArgument = argument;
  return false;
}

// Applies one switch (name lower case, without its '/' or '-'); false when it is not one.
bool ApplySwitch(SetupCommandLine& line, const std::wstring& name, bool hasValue, const std::wstring& value) {
  // Switches with and without a value are matched separately, so "/SILENT=1" and a bare "/DIR" are
  // both rejected, while "/LOG" is accepted in either form.
  if (!hasValue) {
    if (name == L"silent") {
      // Raises the mode only from Interactive, so "/VERYSILENT /SILENT" stays very silent whatever
      // the order.
      if (line.quiet == SetupQuietMode::Interactive) line.quiet = SetupQuietMode::Silent;
    } else if (name == L"verysilent" || name == L"s") {
      line.quiet = SetupQuietMode::VerySilent;
    } else if (name == L"log") {
      line.logRequested = true;
    } else if (name == L"norestart") {
      line.noRestart = true;
    } else if (name == L"suppressmsgboxes") {
      line.suppressMessageBoxes = true;
    } else if (name == L"?" || name == L"help") {
      line.showHelp = true;
    } else if (name == L"debug") {
      line.debugMode = true;
    } else {
      return false;
    }
    return true;
  }
  if (name == L"dir" || name == L"d") {
    if (value.empty()) return false;
    line.installFolderGiven = true;
    line.installFolder = value;
  } else if (name == L"log") {
    if (value.empty()) return false;
    line.logRequested = true;
    line.logPath = value;
  } else if (name == L"lang") {
    line.languagePrimary = SetupLanguageOfSwitch(value);
    if (line.languagePrimary == 0) return false;
  } else {
    return false;
  }
  return true;
}

// A null wholeLine means the arguments came already split; "/D=" then takes its folder from its
// own argument like any other value.
SetupCommandLine Parse(const std::vector<Argument>& arguments, const std::wstring* wholeLine) {
  SetupCommandLine line;
  bool dataModuleSeen = false;
  for (const Argument& argument : arguments) {
    const std::wstring& text = argument.text;
    // Without this skip an empty argument would count as the data module path and make a real path
    // after it invalid.
    if (text.empty()) continue;  // "" stands for nothing
    if (text[0] != L'/' && text[0] != L'-') {
      if (dataModuleSeen) {
        Invalid(line, text);
        continue;
      }
      dataModuleSeen = true;
      line.dataModulePath = text;
      continue;
    }
    const size_t equals = text.find(L'=');
    const bool hasValue = equals != std::wstring::npos;
    // The name lies between the prefix and '=': for "/DIR=x" equals is 4, so three characters are
    // taken from index 1. The prefix guarantees that equals is at least 1.
    const std::wstring name = Lower(text.substr(1, hasValue ? equals - 1 : std::wstring::npos));
    if (hasValue && name == L"d" && wholeLine) {
      // The folder is the rest of the line, as it was written.
      const size_t at = wholeLine->find(L'=', argument.start);
      const std::wstring folder = RestOfLine(*wholeLine, at + 1);
      if (!ApplySwitch(line, name, true, folder)) Invalid(line, text);
      // Everything after "/D=" belongs to the folder, so later arguments must not be read as
      // switches: "/D=C:\My Games /S" names the folder "C:\My Games /S" and leaves the mode
      // interactive.
      break;
    }
    const std::wstring value = hasValue ? WithoutEnclosingQuotes(text.substr(equals + 1)) : std::wstring();
    if (!ApplySwitch(line, name, hasValue, value)) {
      Invalid(line, text);
    }
  }
  return line;
}

}  // namespace

SetupCommandLine ParseSetupCommandLine(const std::wstring& arguments) {
  return Parse(SplitArguments(arguments), &arguments);
}

SetupCommandLine ParseSetupCommandLine(const std::vector<std::wstring>& arguments) {
  std::vector<Argument> split;
  // The start is a placeholder; Parse reads it only when it has a whole line.
  for (const std::wstring& text : arguments) split.push_back({text, 0});
  return Parse(split, nullptr);
}

// For "\"C:\My Setup\Setup.exe\" /S" the closing quote ends the program name, the blanks are
// skipped and "/S" remains. An opening quote without a partner makes the whole line the program
// name and leaves no arguments.
std::wstring ArgumentsOfCommandLine(const std::wstring& commandLine) {
  size_t i = 0;
  if (i < commandLine.size() && commandLine[i] == L'"') {
    const size_t close = commandLine.find(L'"', 1);
    i = close == std::wstring::npos ? commandLine.size() : close + 1;
  }
  while (i < commandLine.size() && !IsBlank(commandLine[i])) ++i;
  while (i < commandLine.size() && IsBlank(commandLine[i])) ++i;
  return commandLine.substr(i);
}

unsigned SetupLanguageOfSwitch(const std::wstring& value) {
  // No entry uses 0, which leaves it free to mean an unknown language; ApplySwitch turns that into
  // an invalid switch.
  static const struct {
    const wchar_t* code;
    const wchar_t* name;
    unsigned primary;
  } languages[] = {
      {L"cs", L"czech", 5},  {L"de", L"german", 7},   {L"en", L"english", 9}, {L"es", L"spanish", 10},
      {L"fr", L"french", 12}, {L"it", L"italian", 16}, {L"pl", L"polish", 21}, {L"ru", L"russian", 25},
  };
  const std::wstring lower = Lower(value);
  for (const auto& language : languages) {
    if (lower == language.code || lower == language.name) return language.primary;
  }
  return 0;
}

const wchar_t* SetupCommandLineHelp() {
  return L"Setup [/SILENT | /VERYSILENT] [/DIR=\"folder\"] [/LOG[=\"file\"]] [/NORESTART]\n"
         L"      [/LANG=xx] [/SUPPRESSMSGBOXES] [/?] [/D=folder]\n\n"
         L"/SILENT\t\tno wizard, only the install progress\n"
         L"/VERYSILENT, /S\tno window at all\n"
         L"/DIR=\"folder\"\tinstall folder (absolute)\n"
         L"/D=folder\tthe same, to the end of the line\n"
         L"/LOG=\"file\"\tplain-text log of the run\n"
         L"/NORESTART\tnever restart Windows\n"
         L"/LANG=xx\tcs de en es fr it pl ru\n"
         L"/SUPPRESSMSGBOXES\tdefault answers with /SILENT\n\n"
         L"Exit codes: 0 installed, 3010 restart needed, 1602 cancelled,\n"
         L"1603 failed (rolled back), 1618 another installation is running,\n"
         L"1639 invalid command line.";
}
