// Folder macros and the script file against the real system of the prefix (registry, environment,
// shell folders, security descriptors).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <string>

#include "folder_macros.h"
#include "machine_access.h"
#include "script_fixture.h"
#include "setup_object.h"

namespace {

// Runs the folder macros, the access checks and the script reader against the live Windows
// registry, environment and file system. Env and ShellFolderValue read the expected folders
// straight from the system, and Resolve gives the result to compare them with. Test keys and
// folders carry the process id in their names, so runs at the same time do not meet. The account
// must be able to write below HKEY_LOCAL_MACHINE, and cleanup has to come after access is opened
// up again.
std::wstring Env(const wchar_t* name) {
    wchar_t buffer[1024] = {};
    // The count leaves out the terminating null and is 0 for a missing variable, so an unset name
    // gives an empty string.
    const DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    return std::wstring(buffer, n);
}

std::wstring ShellFolderValue(const wchar_t* value) {
    wchar_t buffer[MAX_PATH] = {};
    // Registry calls count in bytes, not characters, so this is the size of the whole buffer.
    DWORD bytes = sizeof buffer;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                     value, RRF_RT_REG_SZ, nullptr, buffer, &bytes) != ERROR_SUCCESS)
        return L"";
    return buffer;
}

// Each call starts from a new setup object, so no folder from an earlier call can pass for a
// result. The default empty key and value name leave out the registry part.
std::wstring Resolve(const std::wstring& base, const std::wstring& path, const std::wstring& key = L"",
                     const std::wstring& value = L"", const std::wstring& suffix = L"") {
    CSetupObject setup;
    ResolveInstallFolder(setup, base, path, key, value, suffix);
    return setup.installFolder;
}

// A key under HKLM\Software that the test owns, deleted afterwards.
class MachineKey {
public:
    MachineKey() : path_(L"Software\\SetupScriptTest-" + std::to_wstring(GetCurrentProcessId())) {
        // KEY_ALL_ACCESS includes the right to change the key's permissions, which the access test
        // uses through key().
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    // Deletes the key together with its values. RegDeleteKeyW does not delete a key that has
    // subkeys, so tests should only add values.
    ~MachineKey() {
        RegCloseKey(key_);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, path_.c_str());
    }
    void Set(const wchar_t* name, const std::wstring& data) {
        // The size is in bytes and includes the terminating null: "E:\Old" has 6 characters and is
        // stored as 14 bytes.
        RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    }
    const std::wstring& path() const { return path_; }
    HKEY key() const { return key_; }

private:
    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST(FolderMacrosWin32, EveryKeywordAgainstThePrefix) {
    const std::wstring programFiles = Env(L"ProgramFiles");
    // Several expectations below spell this folder out, so a system with another one stops here
    // instead of failing line by line.
    ASSERT_EQ(programFiles, L"C:\\Program Files");
    EXPECT_EQ(Resolve(L"programfiles", L"Quellon\\Veskar"), L"C:\\Program Files\\Quellon\\Veskar");
    EXPECT_EQ(Resolve(L"programfiles", L"Quellon\\Veskar\\"), L"C:\\Program Files\\Quellon\\Veskar");
    EXPECT_EQ(Resolve(L"S", L"Q"), programFiles + L"\\Q");
    EXPECT_EQ(Resolve(L"programs", L"Q"), programFiles + L"\\Q");

    const std::wstring x86 = Env(L"ProgramFiles(x86)");
    // A system without the 32-bit variable gets the plain program folder, the same fallback that
    // the keyword takes.
    const std::wstring expected32 = (x86.empty() ? programFiles : x86) + L"\\Quellon\\Veskar";
    EXPECT_EQ(Resolve(L"programfiles(x86)", L"Quellon\\Veskar"), expected32);
    EXPECT_EQ(Resolve(L"Sx86", L"Quellon\\Veskar"), expected32);
    EXPECT_EQ(Resolve(L"programs(x86)", L"Quellon\\Veskar"), expected32);

    const std::wstring personal = ShellFolderValue(L"Personal");
    const std::wstring desktop = ShellFolderValue(L"Desktop");
    ASSERT_FALSE(personal.empty());
    ASSERT_FALSE(desktop.empty());
    EXPECT_EQ(Resolve(L"documents", L"My Game"), WithTrailingBackslash(personal) + L"My Game");
    EXPECT_EQ(Resolve(L"Desktop", L"My Game"), WithTrailingBackslash(desktop) + L"My Game");

    const std::wstring temp = Env(L"TEMP");
    ASSERT_FALSE(temp.empty());
    // The expected text puts in a backslash without checking whether TEMP already ends with one,
    // as the "temp" keyword does. The desktop and documents lines above add it only where missing.
    EXPECT_EQ(Resolve(L"temp", L"Q"), WithoutTrailingBackslash(temp + L"\\Q"));
    EXPECT_EQ(Resolve(L"tmp", L"Q"), WithoutTrailingBackslash(temp + L"\\Q"));

    EXPECT_EQ(Resolve(L"N", L"D:\\Games\\Veskar"), L"D:\\Games\\Veskar");
    EXPECT_EQ(Resolve(L"N", L"D:\\Games\\Veskar\\"), L"D:\\Games\\Veskar\\");
    // An unknown keyword hands the path back unchanged, percent references and trailing backslash
    // included.
    EXPECT_EQ(Resolve(L"other", L"%TEMP%\\x\\"), L"%TEMP%\\x\\");
}

TEST(FolderMacrosWin32, EnvironmentReferencesInThePath) {
    SetEnvironmentVariableW(L"SETUP_SCRIPT_TEST_DIR", L"Games\\Veskar");
    // The variable was set in upper case and is found in lower case, since Windows ignores case in
    // these names.
    EXPECT_EQ(Resolve(L"programfiles", L"%setup_script_test_dir%"), L"C:\\Program Files\\Games\\Veskar");
    EXPECT_EQ(Resolve(L"N", L"E:\\%SETUP_SCRIPT_TEST_DIR%"), L"E:\\Games\\Veskar");
    EXPECT_EQ(Resolve(L"N", L"E:\\%SETUP_SCRIPT_NO_SUCH%"), L"E:\\%SETUP_SCRIPT_NO_SUCH%");
    // A null value deletes the variable, so later tests in the same process do not see it.
    SetEnvironmentVariableW(L"SETUP_SCRIPT_TEST_DIR", nullptr);
}

TEST(FolderMacrosWin32, RegistryPartFromTheMachineKey) {
    MachineKey key;
    key.Set(L"Folder", L"E:\\Old");
    key.Set(L"Long", L"E:\\" + std::wstring(300, L'x'));
    const std::wstring longest = L"E:\\" + std::wstring(256, L'x');  // 259 characters: still fits
    key.Set(L"Longest", longest);
    // 260 characters and the terminating null need 261 places, one more than the buffer has.
    key.Set(L"TooLong", longest + L"y");
    EXPECT_EQ(Resolve(L"programfiles", L"Q", key.path(), L"Folder", L"Data"), L"E:\\Old\\Data");
    // The registry value wins over a complete path given with "N" as well.
    EXPECT_EQ(Resolve(L"N", L"D:\\Q", key.path(), L"Folder", L""), L"E:\\Old");
    EXPECT_EQ(Resolve(L"programfiles", L"Q", key.path(), L"", L"Data"), L"C:\\Program Files\\Q");
    EXPECT_EQ(Resolve(L"programfiles", L"Q", key.path(), L"Missing", L"Data"), L"C:\\Program Files\\Q");
    EXPECT_EQ(Resolve(L"programfiles", L"Q", key.path() + L"\\None", L"Folder", L"Data"), L"C:\\Program Files\\Q");
    // Longer than the 260-character buffer: the read fails and the keyword decides.
    EXPECT_EQ(Resolve(L"programfiles", L"Q", key.path(), L"Long", L""), L"C:\\Program Files\\Q");
    EXPECT_EQ(Resolve(L"programfiles", L"Q", key.path(), L"TooLong", L""), L"C:\\Program Files\\Q");
    // The limit applies to the value that is read and not to the result: 259 characters and
    // "\Data" make 264.
    EXPECT_EQ(Resolve(L"programfiles", L"Q", key.path(), L"Longest", L"Data"), longest + L"\\Data");
}

TEST(FolderMacrosWin32, InstallLineThroughTheScript) {
    MachineKey key;
    key.Set(L"Folder", L"E:\\Old\\");
    ScriptRun run;
    run.setup.services.resolveInstallFolder = nullptr;  // the real resolution
    // Copying character by character is enough because the key path consists of ASCII letters,
    // digits, a hyphen and a backslash.
    const std::string path(key.path().begin(), key.path().end());
    ASSERT_TRUE(run.Apply("I:N:D:\\Games\\Veskar\r\nL:1\r\n"));
    EXPECT_EQ(run.setup.installFolder, L"D:\\Games\\Veskar");
    // The drive colon cuts the path in two like any other colon. The reader joins the halves again
    // before it takes key, value name and suffix from the rest of the line.
    ASSERT_TRUE(run.Apply("I:N:D:\\Games\\Veskar:" + path + ":Folder:Data\r\nL:1\r\n"));
    EXPECT_EQ(run.setup.installFolder, L"E:\\Old\\Data");
    // A later 'I' line replaces the folder entirely, and nothing of the registry part before it
    // remains.
    ASSERT_TRUE(run.Apply("I:programfiles:Quellon\\Veskar\\\r\nL:1\r\n"));
    EXPECT_EQ(run.setup.installFolder, L"C:\\Program Files\\Quellon\\Veskar");
}

TEST(MachineAccessWin32, AdministratorMayInstallAndTheOverrideDecides) {
    EXPECT_TRUE(CanInstallForMachine());
    // The returned override has to be put back below, or the refusal would reach every later test
    // in this process.
    MachineAccessOverride previous = SetMachineAccessOverride([] { return false; });
    EXPECT_FALSE(CanInstallForMachine());
    SetMachineAccessOverride(previous);
    EXPECT_TRUE(CanInstallForMachine());
}

// Applies a protected DACL given in SDDL to a file-system object or a key.
PSECURITY_DESCRIPTOR Descriptor(const wchar_t* sddl) {
    // Stays null when the text cannot be converted. Otherwise the caller owns the memory and
    // releases it with LocalFree.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr);
    return descriptor;
}

// The same token judges each object twice: writing is allowed under the first permissions and
// refused once everyone may only read. The answer must therefore come from the descriptor, since
// the account does not change in between.
TEST(MachineAccessWin32, AccessCheckFollowsTheDescriptors) {
    HANDLE token = OpenSelfImpersonationToken();
    ASSERT_NE(token, nullptr);

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring folder = std::wstring(temp) + L"setup-script-acl-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    EXPECT_TRUE(TokenMayWriteFolder(token, folder));

    MachineKey key;
    EXPECT_TRUE(TokenMayWriteMachineKey(token, key.path()));

    // Everyone may only read: write access is refused for the folder and for the key alike.
    PSECURITY_DESCRIPTOR readOnly = Descriptor(L"D:P(A;OICI;GR;;;WD)");
    // In the text, WD stands for everyone and GR for generic read, and P shields the list from
    // inherited entries.
    ASSERT_NE(readOnly, nullptr);
    ASSERT_TRUE(SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, readOnly));
    ASSERT_EQ(RegSetKeySecurity(key.key(), DACL_SECURITY_INFORMATION, readOnly), ERROR_SUCCESS);
    EXPECT_FALSE(TokenMayWriteFolder(token, folder));
    EXPECT_FALSE(TokenMayWriteMachineKey(token, key.path()));
    // An object that does not exist counts as not writable, here below a parent that refuses
    // writing too.
    EXPECT_FALSE(TokenMayWriteFolder(token, folder + L"\\missing"));
    EXPECT_FALSE(TokenMayWriteMachineKey(token, key.path() + L"\\missing"));
    LocalFree(readOnly);

    PSECURITY_DESCRIPTOR open = Descriptor(L"D:P(A;OICI;GA;;;WD)");
    // Full access has to return before the cleanup, because the removal of the folder here and of
    // the key in ~MachineKey could otherwise be refused.
    SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, open);
    // Works although the key is read-only at this point: the rights of a handle are fixed when it
    // is opened, and this one was opened before the change.
    RegSetKeySecurity(key.key(), DACL_SECURITY_INFORMATION, open);
    LocalFree(open);
    RemoveDirectoryW(folder.c_str());
    CloseHandle(token);
}

TEST(ReadScriptWin32, RealFileAndMissingFile) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // The trailing backslash serves both uses: the file name is appended directly, and the same
    // text becomes the source folder.
    const std::wstring folder = std::wstring(temp) + L"setup-script-read-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring path = folder + L"setup.dat";
    // The literal is split because a hex escape takes every hex digit that follows, so the 'A'
    // would become part of "\xBF".
    const char content[] = "\xEF\xBB\xBF" "A:Veskar\r\nL:10";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // One byte less than the array, so that its terminating null does not end up in the last
    // script line.
    WriteFile(file, content, sizeof content - 1, &written, nullptr);
    CloseHandle(file);

    ScriptRun run;
    // Without a service of its own the reader goes to the real file system.
    run.setup.services.readFile = nullptr;
    run.setup.sourceFolder = folder;  // no script path: the source folder's "setup.dat"
    ASSERT_TRUE(ReadSetupScript(run.setup));
    // The byte order mark is gone, and the last line counts although no line break follows it.
    EXPECT_EQ(run.setup.scriptLines, (StringList{L"A:Veskar", L"L:10"}));
    EXPECT_TRUE(run.messages.empty());

    DeleteFileW(path.c_str());
    run.strings[L"SETUP_STR_ERR_FILE_READ"] = L"Cannot read %1";
    EXPECT_FALSE(ReadSetupScript(run.setup));
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0].text, L"Cannot read " + path);
    EXPECT_EQ(run.setup.resultCode, kResultInterErr);
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
#endif
