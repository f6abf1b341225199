/*
 * Decides from text alone which file paths and registry keys an uninstall may touch; no file or
 * key is opened here. Input is first folded to one upper-case spelling, and the rules then compare
 * whole parts of it, which is why the lists hold upper-case names. The file-path fold also carries
 * the match of an uninstall command against a program and the calculation of where a target should
 * lie on disk. Text that does not fold fails the check that asked for it.
 */
#include "uninstall_scope.h"

#include <cwctype>

#include "uninstall_options.h"

namespace {

// The folded spelling, without a trailing separator, is compared with five joined parts; the
// mixed-case one ends in a separator because a key name is appended to it.
constexpr wchar_t kUninstallList[] = L"SOFTWARE\\MICROSOFT\\WINDOWS\\CURRENTVERSION\\UNINSTALL";
constexpr wchar_t kUninstallListMixed[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// Second-level keys below "Software" that belong to the system.
const wchar_t* const kSystemSoftwareTrees[] = {L"MICROSOFT", L"CLASSES", L"POLICIES", L"WOW6432NODE"};

// First-level keys of HKEY_CLASSES_ROOT that belong to the system or to every file.
const wchar_t* const kSystemClassKeys[] = {
    L"*", L"ALLFILESYSTEMOBJECTS", L"APPID", L"APPLICATIONS", L"CLSID", L"DIRECTORY", L"DRIVE",
    L"FOLDER", L"INSTALLER", L"INTERFACE", L"LOCAL SETTINGS", L"MIME", L"SYSTEMFILEASSOCIATIONS",
    L"TYPELIB", L"BATFILE", L"CMDFILE", L"COMFILE", L"DLLFILE", L"EXEFILE", L"LNKFILE", L"MSCFILE",
    L"PIFFILE", L"REGFILE", L"SCRFILE", L"TXTFILE", L"HTMLFILE", L"FILE", L"HTTP", L"HTTPS",
    L".BAT", L".CMD", L".COM", L".DLL", L".EXE", L".HTM", L".HTML", L".JS", L".LNK", L".MSI",
    L".PIF", L".REG", L".SCR", L".SYS", L".TXT", L".URL", L".VBS"};

std::wstring Upper(const std::wstring& text) {
  std::wstring out(text);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
  return out;
}

std::vector<std::wstring> SplitKey(const std::wstring& folded) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  for (;;) {
    const size_t cut = folded.find(L'\\', start);
    // On the last part `cut` is npos and substr clamps the huge length to the end. Even an empty
    // string gives one part, so parts[0] exists.
    parts.push_back(folded.substr(start, cut - start));
    if (cut == std::wstring::npos) return parts;
    start = cut + 1;
  }
}

bool IsOneOf(const std::wstring& name, const wchar_t* const* list, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (name == list[i]) return true;
  return false;
}

// A part made of dots and blanks only: Windows reads "..." or ". ." as a step up or as nothing.
bool IsRelativePart(const std::wstring& part) {
  if (part.empty()) return true;
  for (wchar_t c : part)
    if (c != L'.' && c != L' ') return false;
  return true;
}

// "Software\<vendor>..." outside the system trees, at least `minimumDepth` parts deep.
bool IsVendorKey(const std::vector<std::wstring>& parts, size_t minimumDepth) {
  // `minimumDepth` must be at least 2, because parts[1] is read next.
  if (parts.size() < minimumDepth || parts[0] != L"SOFTWARE") return false;
  return !IsOneOf(parts[1], kSystemSoftwareTrees, sizeof kSystemSoftwareTrees / sizeof *kSystemSoftwareTrees);
}

// The first part decides for everything below it: "CLSID\x" is refused, "Acme.Doc\shell" passes,
// ".abc" passes but ".abc\shell" does not.
bool IsClassesKey(const std::vector<std::wstring>& parts) {
  if (IsOneOf(parts[0], kSystemClassKeys, sizeof kSystemClassKeys / sizeof *kSystemClassKeys)) return false;
  // An extension key is written alone; its sub-keys go through the file-type undo.
  return parts[0][0] != L'.' || parts.size() == 1;
}

}  // namespace

// Example: "c:/Apps//Tool/" becomes "C:\APPS\TOOL". `folded` stays empty on failure.
bool FoldFilePath(const std::wstring& path, std::wstring& folded) {
  folded.clear();
  std::wstring p(path);
  for (wchar_t& c : p)
    if (c == L'/') c = L'\\';
  size_t start;
  if (p.size() >= 3 && std::iswalpha(static_cast<wint_t>(p[0])) && p[1] == L':' && p[2] == L'\\') {
    start = 3;
  } else if (p.size() >= 3 && p[0] == L'\\' && p[1] == L'\\' && p[2] != L'\\') {
    start = 2;
  } else {
    return false;
  }
  std::wstring out = Upper(p.substr(0, start));
  size_t parts = 0;
  size_t i = start;
  while (i < p.size()) {
    size_t cut = p.find(L'\\', i);
    if (cut == std::wstring::npos) cut = p.size();
    const std::wstring part = p.substr(i, cut - i);
    i = cut + 1;
    if (part.empty()) continue;  // repeated or trailing separator
    // The '?' and the lone dot also stop the device prefixes "\\?\" and "\\.\", which look like
    // UNC paths up to here.
    if (IsRelativePart(part) || part.find_first_of(L":*?\"<>|") != std::wstring::npos) return false;
    if (parts++ > 0 || start == 2) {
      if (out.back() != L'\\') out += L'\\';
    }
    out += Upper(part);
  }
  // A UNC path needs a server and a share.
  if (start == 2 && parts < 2) return false;
  // IsBelow expects the separator right after the outer path: with "C:" it finds it at index 2 of
  // "C:\APPS", with "C:\" it would test index 3 and fail.
  if (start == 3 && parts == 0) out.pop_back();  // "C:" stands for the drive root
  folded = std::move(out);
  return true;
}

bool FoldKeyPath(const std::wstring& path, std::wstring& folded) {
  folded.clear();
  size_t begin = 0;
  size_t end = path.size();
  while (begin < end && path[begin] == L'\\') ++begin;
  while (end > begin && path[end - 1] == L'\\') --end;
  if (begin == end) return false;
  const std::wstring trimmed = path.substr(begin, end - begin);
  if (trimmed.find(L"\\\\") != std::wstring::npos) return false;
  folded = Upper(trimmed);
  return true;
}

bool IsBelow(const std::wstring& inner, const std::wstring& outer) {
  // The separator test keeps "C:\APPS2\X" from counting as below "C:\APPS": index 7 holds '2'.
  return inner.size() > outer.size() + 1 && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == L'\\';
}

bool IsInstallerKey(RegistryArea area, const std::wstring& path) {
  std::wstring folded;
  if (!FoldKeyPath(path, folded)) return false;
  std::vector<std::wstring> parts = SplitKey(folded);
  if (area == RegistryArea::Classes) return IsClassesKey(parts);
  // The 32-bit view follows the same rules: "Software\Wow6432Node\Acme" is judged as
  // "SOFTWARE\ACME". A bare "Software\Wow6432Node" shrinks to one part and fails the depth test.
  if (parts.size() >= 2 && parts[0] == L"SOFTWARE" && parts[1] == L"WOW6432NODE") parts.erase(parts.begin() + 1);
  // Six parts are the five of the list plus one entry name. The list itself or a sub-key of an
  // entry falls through to the vendor rule, which refuses "MICROSOFT".
  if (area == RegistryArea::Machine && parts.size() == 6) {
    std::wstring list;
    for (size_t i = 0; i < 5; ++i) list += (i ? L"\\" : L"") + parts[i];
    if (list == kUninstallList) return true;
  }
  return IsVendorKey(parts, 2);
}

// Unlike IsInstallerKey, this makes no exception for uninstall entries, so climbing cannot take
// one away.
bool MayPruneKey(RegistryArea area, const std::wstring& path) {
  std::wstring folded;
  if (!FoldKeyPath(path, folded)) return false;
  std::vector<std::wstring> parts = SplitKey(folded);
  if (area == RegistryArea::Classes) return IsClassesKey(parts);
  if (parts.size() >= 2 && parts[0] == L"SOFTWARE" && parts[1] == L"WOW6432NODE") parts.erase(parts.begin() + 1);
  return IsVendorKey(parts, 2);
}

std::wstring UninstallEntryKey(const std::wstring& uninstallKeyName) {
  // A separator in the name would address a key below an entry instead of an entry.
  if (uninstallKeyName.empty() || uninstallKeyName.find(L'\\') != std::wstring::npos) return std::wstring();
  return kUninstallListMixed + uninstallKeyName;
}

bool CommandStartsProgram(const std::wstring& commandLine, const std::wstring& program) {
  std::wstring wanted;
  if (!FoldFilePath(program, wanted)) return false;
  // Serves ArgumentsStart as its test and then judges the text before the position that returns.
  // Comparing folded paths makes case and slash direction irrelevant.
  const auto names = [&](const std::wstring& part) {
    std::wstring p(part);
    size_t begin = p.find_first_not_of(L" \t");
    if (begin == std::wstring::npos) return false;
    p = p.substr(begin);
    if (p.size() >= 2 && p.front() == L'"' && p.back() == L'"') p = p.substr(1, p.size() - 2);
    std::wstring folded;
    return FoldFilePath(p, folded) && folded == wanted;
  };
  return names(commandLine.substr(0, ArgumentsStart(commandLine, names)));
}

KeyTrust KeyTrustOf(bool entryExists, const std::wstring& entryCommand, bool entryListsKeys,
                    const std::wstring& program) {
  // The command has to match before the key list counts at all; an entry that starts another
  // program gives None even if it lists keys.
  if (!entryExists || !CommandStartsProgram(entryCommand, program)) return KeyTrust::None;
  return entryListsKeys ? KeyTrust::Listed : KeyTrust::Legacy;
}

std::wstring WithoutDevicePrefix(const std::wstring& finalPath) {
  // The longer prefix is tested first, since "\\?\" also matches it and would leave
  // "UNC\server\share".
  if (finalPath.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + finalPath.substr(8);
  if (finalPath.compare(0, 4, L"\\\\?\\") == 0) return finalPath.substr(4);
  return finalPath;
}

bool ExpectedFinalPath(const std::wstring& root, const std::wstring& rootFinal, const std::wstring& target,
                       std::wstring& expected) {
  expected.clear();
  std::wstring r, f, t;
  if (!FoldFilePath(root, r) || !FoldFilePath(rootFinal, f) || !FoldFilePath(target, t)) return false;
  if (t == r) {
    expected = f;
    return true;
  }
  if (IsBelow(t, r)) {
    // The tail keeps its leading separator: root "C:\APPS" lying at "D:\REAL" and target
    // "C:\APPS\BIN" give "D:\REAL\BIN".
    expected = f + t.substr(r.size());
    return true;
  }
  if (!IsBelow(r, t)) return false;
  // As many parts up from the root's final path as the target lies above the root.
  std::wstring path = f;
  // Each separator in the root beyond the target's length costs one part: root "C:\A\B\C", target
  // "C:\A" and final path "D:\X\Y\Z" give two cuts and "D:\X".
  for (size_t i = t.size(); i < r.size(); ++i) {
    if (r[i] != L'\\') continue;
    const size_t cut = path.rfind(L'\\');
    // Fails when the final path has fewer parts than must be cut; a position below 2 lies in the
    // leading "\\" of a UNC path.
    if (cut == std::wstring::npos || cut < 2) return false;
    path.erase(cut);
  }
  // Never the bare server of a share.
  std::wstring check;
  // A bare "D:" gets its separator back for the check, because FoldFilePath demands one after the
  // drive; `expected` keeps the short form.
  if (!FoldFilePath(path.size() == 2 ? path + L"\\" : path, check)) return false;
  expected = path;
  return true;
}
