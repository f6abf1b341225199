/*
 * Interprets the uninstaller's command line and works out which log to read. ArgumentsStart finds
 * where the arguments begin in the raw text, ParseUninstallOptions reads them once they are split,
 * and ResolveLogPath turns the possibly empty log name into a path. It is all string work: whether
 * a program exists is asked only through the callback.
 */
#include "uninstall_options.h"

#include <cwchar>
#include <cwctype>

namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

bool IsSilentSwitch(const std::wstring& arg) {
  const std::wstring a = Lower(arg);
  return a == L"/s" || a == L"-s" || a == L"/silent" || a == L"-silent" || a == L"--silent" || a == L"/verysilent" ||
         a == L"-verysilent";
}

// Either slash is accepted. "C:log" and "\log" do not count as full, while "//server/share" does
// and so is not mistaken for a switch.
bool IsFullPath(const std::wstring& path) {
  return (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/')) ||
         (path.size() >= 2 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/'));
}

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// A handle value as the first stage writes it: decimal digits only.
bool ParseHandle(const std::wstring& text, unsigned long long& value) {
  // The digits are checked first because wcstoull alone would accept leading blanks or a sign and
  // stop quietly at trailing text.
  if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos) return false;
  value = std::wcstoull(text.c_str(), nullptr, 10);
  return true;
}

}  // namespace

size_t ArgumentsStart(const std::wstring& commandLine,
                      const std::function<bool(const std::wstring&)>& namesThisProgram) {
  size_t begin = 0;
  while (begin < commandLine.size() && IsBlank(commandLine[begin])) ++begin;
  size_t firstBlank = begin;
  if (begin < commandLine.size() && commandLine[begin] == L'"') {
    const size_t quote = commandLine.find(L'"', begin + 1);
    // A quote that is never closed makes the whole rest of the line the program part.
    firstBlank = quote == std::wstring::npos ? commandLine.size() : quote + 1;
    while (firstBlank < commandLine.size() && !IsBlank(commandLine[firstBlank])) ++firstBlank;
    return firstBlank;
  }
  while (firstBlank < commandLine.size() && !IsBlank(commandLine[firstBlank])) ++firstBlank;
  // For C:\Program Files\Game\Uninstall.exe /S the callback is offered "C:\Program" first, then
  // the path up to "Uninstall.exe". The loop runs to cut == size so that a line without arguments
  // is tested whole.
  for (size_t cut = firstBlank; cut <= commandLine.size(); ++cut) {
    if (cut < commandLine.size() && !IsBlank(commandLine[cut])) continue;
    if (namesThisProgram && namesThisProgram(commandLine.substr(begin, cut - begin))) return cut;
  }
  return firstBlank;
}

bool ParseUninstallOptions(const std::vector<std::wstring>& args, UninstallOptions& options) {
  options = UninstallOptions();
  for (size_t i = 0; i < args.size(); ++i) {
    const std::wstring& arg = args[i];
    if (IsSilentSwitch(arg)) {
      options.silent = true;
    } else if (Lower(arg) == L"/finish") {
      if (i + 2 >= args.size() || !ParseHandle(args[i + 1], options.waitHandle) ||
          !ParseHandle(args[i + 2], options.listHandle))
        return false;
      options.finish = true;
      // Steps over both handles, which would otherwise be read as log names.
      i += 2;
    } else if (!arg.empty() && (arg[0] == L'/' || arg[0] == L'-') && !IsFullPath(arg)) {
      continue;  // unknown switch
    } else {
      if (!options.log.empty()) return false;
      options.log = arg;
    }
  }
  return true;
}

std::wstring FolderOf(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  // The separator stays on the folder, so callers can append a name directly. A bare file name
  // gives an empty folder.
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring DefaultLogPathFor(const std::wstring& programPath) {
  const std::wstring folder = FolderOf(programPath);
  std::wstring name = programPath.substr(folder.size());
  const size_t dot = name.rfind(L'.');
  // The dot is sought in the name alone, so "C:\v1.2\Uninstall" keeps its folder and just gains
  // ".log". A leading dot does not start an extension: ".exe" becomes ".exe.log".
  if (dot != std::wstring::npos && dot != 0) name.erase(dot);
  return folder + name + L".log";
}

std::wstring ResolveLogPath(const std::wstring& given, const std::wstring& programPath) {
  if (given.empty()) return DefaultLogPathFor(programPath);
  if (IsFullPath(given)) return given;
  return FolderOf(programPath) + given;
}
