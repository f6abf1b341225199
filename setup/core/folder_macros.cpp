/*
 * Turns a base keyword and a path into the install folder, asking a FolderSystem for registry
 * values and environment variables. A recorded earlier folder is tried first; otherwise the
 * keyword yields a text that may still hold %NAME% references, which is expanded and then loses
 * its final slash. The slash helpers keep joins at a single separator, and ExpandPercentReferences
 * does the expansion for systems that have no call of their own.
 */
#include "folder_macros.h"

#include "script_text.h"
#include "setup_object.h"

namespace {

// Where the user's documents and desktop folders are recorded.
constexpr wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsAnyOf(const std::wstring& base, std::initializer_list<const wchar_t*> names) {
    for (const wchar_t* name : names)
        if (EqualsNoCase(base, name)) return true;
    return false;
}

// The user's shell folder `valueName`, or `fallback` when it cannot be read.
std::wstring UserShellFolder(FolderSystem& system, const wchar_t* valueName, const wchar_t* fallback) {
    // The fallback may contain %userprofile%, so the result has to pass through ExpandEnvironment
    // before it is used as a path.
    std::wstring folder;
    if (!system.ReadRegistryString(RegistryRoot::CurrentUser, kShellFoldersKey, valueName, folder))
        folder = fallback;
    return folder;
}

}  // namespace

std::wstring WithTrailingBackslash(const std::wstring& text) {
    if (text.empty() || IsSlash(text.back())) return text;
    return text + L'\\';
}

std::wstring WithoutTrailingBackslash(const std::wstring& text) {
    // One slash at most is removed. The limit of 4 leaves "C:\" whole, since "C:" alone would mean
    // the current folder on that drive.
    if (text.size() >= 4 && IsSlash(text.back())) return text.substr(0, text.size() - 1);
    return text;
}

// Copies the text from left to right, with `i` marking the first character not yet copied. If A is
// unknown and B is known, "%A%B%" first copies "%A" and moves to the second '%', which then opens
// "%B%", so the result is "%A" followed by B's value.
std::wstring ExpandPercentReferences(
    const std::wstring& text, const std::function<bool(const std::wstring&, std::wstring&)>& lookup) {
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find(L'%', i);
        if (open == std::wstring::npos) break;
        const size_t close = text.find(L'%', open + 1);
        if (close == std::wstring::npos) break;
        out.append(text, i, open - i);
        std::wstring value;
        // "%%" has no name between the signs, so lookup is not called and both signs stay in the
        // text.
        if (close > open + 1 && lookup(text.substr(open + 1, close - open - 1), value)) {
            out += value;
            i = close + 1;
        } else {
            // Unknown: keep "%NAME" and let the closing '%' start the next reference.
            out.append(text, open, close - open);
            i = close;
        }
    }
    // Copies what follows the last reference, including a '%' that has no partner. When the text
    // ends in a replaced reference, `i` equals its length and nothing is added.
    out.append(text, i, std::wstring::npos);
    return out;
}

std::wstring ResolveInstallFolderWith(FolderSystem& system, const std::wstring& base,
                                      const std::wstring& path, const std::wstring& key,
                                      const std::wstring& valueName, const std::wstring& suffix) {
    // An earlier installation recorded in the registry wins over the keyword.
    if (!key.empty() && !valueName.empty()) {
        // The suffix is joined with one backslash: "C:\Games" or "C:\Games\" with "Chess\" both
        // give "C:\Games\Chess". With an empty suffix the added backslash is taken off again.
        std::wstring previous;
        if (system.ReadRegistryString(RegistryRoot::LocalMachine, key, valueName, previous))
            return WithoutTrailingBackslash(WithTrailingBackslash(previous) + suffix);
    }

    std::wstring folder;
    // Keywords are compared without regard to case, and the first matching branch decides.
    if (IsAnyOf(base, {L"documents"})) {
        folder = WithTrailingBackslash(UserShellFolder(system, L"Personal", L"%userprofile%\\My Documents")) + path;
    } else if (IsAnyOf(base, {L"desktop"})) {
        folder = WithTrailingBackslash(UserShellFolder(system, L"Desktop", L"%userprofile%\\Desktop")) + path;
    } else if (IsAnyOf(base, {L"temp", L"tmp"})) {
        folder = L"%temp%\\" + path;
    } else if (IsAnyOf(base, {L"S", L"programs", L"programfiles"})) {
        folder = L"%ProgramFiles%\\" + path;
    } else if (IsAnyOf(base, {L"Sx86", L"programs(x86)", L"programfiles(x86)"})) {
        // Only 64-bit Windows has a separate 32-bit Program Files folder.
        folder = system.HasEnvironmentVariable(L"ProgramFiles(x86)") ? L"%ProgramFiles(x86)%\\" + path
                                                                      : L"%ProgramFiles%\\" + path;
    } else if (IsAnyOf(base, {L"N"})) {
        return system.ExpandEnvironment(path);  // a complete path: no backslash rule
    } else {
        return path;  // unknown keyword: the path exactly as written
    }
    // Expansion comes before the slash is dropped, so the length test sees the real path: an empty
    // path under "programs" becomes "%ProgramFiles%\" and ends up without its final backslash.
    return WithoutTrailingBackslash(system.ExpandEnvironment(folder));
}

void ResolveInstallFolder(CSetupObject& setup, const std::wstring& base, const std::wstring& path,
                          const std::wstring& key, const std::wstring& valueName,
                          const std::wstring& suffix) {
    setup.installFolder = ResolveInstallFolderWith(RealFolderSystem(), base, path, key, valueName, suffix);
}
