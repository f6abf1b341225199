// Install-folder resolution against a table-driven system, and the backslash rules.
#include <gtest/gtest.h>

#include <cwctype>
#include <map>

#include "folder_macros.h"

namespace {

// Resolves install folders against two maps in place of the registry and the environment, so the
// expected paths depend on System64 and not on the machine. ResolveInstallFolderWith asks the
// table system for registry strings and variables, and a false answer sends it to the next source.
// Each test takes its own copy from System64 and may erase entries to reach a fallback. The
// backslash and percent helpers are also checked directly, without any system.
class TableFolderSystem : public FolderSystem {
public:
    std::map<std::wstring, std::wstring> registry;     // "HKLM\key\value" -> data
    std::map<std::wstring, std::wstring> environment;  // upper-case name -> value

    // Root, key and value name are joined into one map key, so an entry must be stored with the
    // same spelling, letter case included. On a miss the output value stays untouched.
    bool ReadRegistryString(RegistryRoot root, const std::wstring& key, const std::wstring& valueName,
                            std::wstring& value) override {
        const wchar_t* prefix = root == RegistryRoot::LocalMachine ? L"HKLM\\" : root == RegistryRoot::CurrentUser ? L"HKCU\\" : L"HKCR\\";
        const auto found = registry.find(prefix + key + L"\\" + valueName);
        if (found == registry.end()) return false;
        value = found->second;
        return true;
    }
    // Uses the same expansion that the PercentReferences test checks, so an unknown name such as
    // %NOSUCH% stays in the text.
    std::wstring ExpandEnvironment(const std::wstring& text) override {
        return ExpandPercentReferences(text, [this](const std::wstring& name, std::wstring& value) {
            return Lookup(name, value);
        });
    }
    bool HasEnvironmentVariable(const std::wstring& name) override {
        std::wstring ignored;
        return Lookup(name, ignored);
    }

private:
    // The name is put in upper case before the search, so %games% and %GAMES% find the same entry.
    // A map entry with lower-case letters in its name would not be found.
    bool Lookup(const std::wstring& name, std::wstring& value) {
        std::wstring upper = name;
        for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(c));
        const auto found = environment.find(upper);
        if (found == environment.end()) return false;
        value = found->second;
        return true;
    }
};

// Ends with a backslash so that a value name can be appended directly to form a registry map key.
const wchar_t kShellFolders[] = L"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders\\";

// Some folders end with a backslash (TEMP, Desktop, Slashed) and some do not (Personal, Path), so
// that both ways of joining are met.
TableFolderSystem System64() {
    TableFolderSystem s;
    s.environment = {{L"PROGRAMFILES", L"C:\\Program Files"},
                     {L"PROGRAMFILES(X86)", L"C:\\Program Files (x86)"},
                     {L"TEMP", L"C:\\Temp\\"},
                     {L"USERPROFILE", L"C:\\Users\\ann"},
                     {L"GAMES", L"G:\\Games"}};
    s.registry = {{std::wstring(kShellFolders) + L"Personal", L"D:\\Docs"},
                  {std::wstring(kShellFolders) + L"Desktop", L"D:\\Desk\\"},
                  {L"HKLM\\Software\\Q\\Path", L"E:\\Old"},
                  {L"HKLM\\Software\\Q\\Slashed", L"E:\\Old\\"},
                  {L"HKLM\\Software\\Q\\Root", L"E:\\"}};
    return s;
}

// Either kind of slash counts as trailing, and nothing is added to an empty text. Removal takes
// off one character, and only from texts longer than three: "C:\" keeps its root backslash, "ab\"
// stays for the same reason of length, and "C:\x\\" loses just one of its two.
TEST(FolderMacros, TrailingBackslashRules) {
    const struct {
        const wchar_t *text, *with, *without;
    } cases[] = {
        {L"", L"", L""},
        {L"C:", L"C:\\", L"C:"},
        {L"C:\\", L"C:\\", L"C:\\"},
        {L"C:/", L"C:/", L"C:/"},
        {L"C:\\x", L"C:\\x\\", L"C:\\x"},
        {L"C:\\x\\", L"C:\\x\\", L"C:\\x"},
        {L"C:\\x/", L"C:\\x/", L"C:\\x"},
        {L"C:\\x\\\\", L"C:\\x\\\\", L"C:\\x\\"},
        {L"ab\\", L"ab\\", L"ab\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithTrailingBackslash(c.text), c.with) << c.text;
        EXPECT_EQ(WithoutTrailingBackslash(c.text), c.without) << c.text;
    }
}

// "temp" adds a backslash without looking: "C:\Temp\" and "Q" give "C:\Temp\\Q", while "Desktop"
// adds one only where it is missing. "N" returns the expanded path with its trailing backslash
// kept, and an unknown or empty keyword returns the path without expanding it.
TEST(FolderMacros, EveryBaseKeyword) {
    TableFolderSystem s = System64();
    const struct {
        const wchar_t *base, *path, *folder;
    } cases[] = {
        {L"programfiles", L"Quellon\\Veskar", L"C:\\Program Files\\Quellon\\Veskar"},
        {L"PROGRAMS", L"Quellon\\Veskar\\", L"C:\\Program Files\\Quellon\\Veskar"},
        {L"S", L"Q", L"C:\\Program Files\\Q"},
        {L"s", L"Q", L"C:\\Program Files\\Q"},
        {L"programfiles(x86)", L"Quellon\\Veskar", L"C:\\Program Files (x86)\\Quellon\\Veskar"},
        {L"Programs(x86)", L"Q", L"C:\\Program Files (x86)\\Q"},
        {L"sx86", L"Q", L"C:\\Program Files (x86)\\Q"},
        {L"documents", L"My Game", L"D:\\Docs\\My Game"},
        {L"Desktop", L"My Game", L"D:\\Desk\\My Game"},
        {L"temp", L"Q", L"C:\\Temp\\\\Q"},
        {L"TMP", L"", L"C:\\Temp\\"},
        {L"N", L"D:\\Games\\Veskar", L"D:\\Games\\Veskar"},
        {L"n", L"D:\\Games\\Veskar\\", L"D:\\Games\\Veskar\\"},
        {L"N", L"%GAMES%\\Veskar", L"G:\\Games\\Veskar"},
        {L"N", L"%NOSUCH%\\Veskar", L"%NOSUCH%\\Veskar"},
        {L"programfiles", L"%GAMES%", L"C:\\Program Files\\G:\\Games"},
        {L"elsewhere", L"%GAMES%\\x\\", L"%GAMES%\\x\\"},
        {L"", L"x", L"x"},
    };
    // The three empty arguments leave out the registry part, so the keyword alone decides.
    for (const auto& c : cases)
        EXPECT_EQ(ResolveInstallFolderWith(s, c.base, c.path, L"", L"", L""), c.folder) << c.base << L" " << c.path;
}

TEST(FolderMacros, FallbacksWithoutRegistryOrX86Folder) {
    TableFolderSystem s = System64();
    s.registry.clear();
    // Without this variable the 32-bit keyword falls back to PROGRAMFILES. Documents and desktop,
    // no longer in the registry, are built from USERPROFILE.
    s.environment.erase(L"PROGRAMFILES(X86)");
    EXPECT_EQ(ResolveInstallFolderWith(s, L"documents", L"G", L"", L"", L""), L"C:\\Users\\ann\\My Documents\\G");
    EXPECT_EQ(ResolveInstallFolderWith(s, L"desktop", L"G", L"", L"", L""), L"C:\\Users\\ann\\Desktop\\G");
    EXPECT_EQ(ResolveInstallFolderWith(s, L"programfiles(x86)", L"G", L"", L"", L""), L"C:\\Program Files\\G");
}

// A readable value replaces keyword and path alike: "Q" does not appear in "E:\Old\Data". The
// suffix is joined with one backslash whether or not the value ends with one, and a trailing
// backslash is removed except from a root such as "E:\".
TEST(FolderMacros, RegistryPartWinsWhenReadable) {
    TableFolderSystem s = System64();
    const struct {
        const wchar_t *key, *value, *suffix, *folder;
    } cases[] = {
        {L"Software\\Q", L"Path", L"Data", L"E:\\Old\\Data"},
        {L"Software\\Q", L"Slashed", L"Data", L"E:\\Old\\Data"},
        {L"Software\\Q", L"Path", L"", L"E:\\Old"},
        {L"Software\\Q", L"Root", L"", L"E:\\"},
        {L"Software\\Q", L"Path", L"Data\\", L"E:\\Old\\Data"},
        {L"Software\\Q", L"Missing", L"Data", L"C:\\Program Files\\Q"},  // unreadable: the keyword decides
        {L"Software\\None", L"Path", L"Data", L"C:\\Program Files\\Q"},
        {L"Software\\Q", L"", L"Data", L"C:\\Program Files\\Q"},         // no value name: ignored
        {L"", L"Path", L"Data", L"C:\\Program Files\\Q"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveInstallFolderWith(s, L"programfiles", L"Q", c.key, c.value, c.suffix), c.folder)
            << c.key << L" " << c.value;
}

TEST(FolderMacros, PercentReferences) {
    // The angle brackets show which parts were replaced, and a false return marks the name as
    // unknown.
    const auto lookup = [](const std::wstring& name, std::wstring& value) {
        if (name != L"A" && name != L"B") return false;
        value = L"<" + name + L">";
        return true;
    };
    // In "%%A%" the name between the first two signs is empty and unknown, so the first '%' is
    // copied and the second opens "%A%", giving "%<A>". A '%' with no partner stays as text.
    const struct {
        const wchar_t *text, *expanded;
    } cases[] = {
        {L"%A%\\%B%", L"<A>\\<B>"},
        {L"%X%B%", L"%X<B>"},  // an unknown name's closing '%' opens the next reference
        {L"100%", L"100%"},
        {L"%%A%", L"%<A>"},
        {L"%A", L"%A"},
        {L"", L""},
        {L"no refs", L"no refs"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExpandPercentReferences(c.text, lookup), c.expanded) << c.text;
}

}  // namespace
