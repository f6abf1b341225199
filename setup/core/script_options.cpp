/*
 * Turns the keyword and value of one Q line into settings on the setup object. A chain of
 * whole-word comparisons picks the keyword; the value then sets a switch or mode, or is appended
 * to a list for later steps. Two keywords do more: "registry" splits its value into a typed entry,
 * and "runapp" queues a file for copying as well as for running. Later lines override earlier ones
 * for most switches, while list keywords add up.
 */
#include "script_options.h"

#include "script_reader.h"
#include "setup_service_calls.h"

namespace {

constexpr wchar_t kGzSuffix[] = L".gz";

// Sets `flag` from "yes" / "no" (any case, whole value); other values leave it alone.
void SetYesNo(bool& flag, const std::wstring& value) {
    if (EqualsNoCase(value, L"yes")) flag = true;
    else if (EqualsNoCase(value, L"no")) flag = false;
}

// Queues the program twice: as a file to copy and as a program to run from its installed name.
// "tool.exe.gz" is the source, "tool.exe" the destination and the name to run. Unlike files from F
// lines, the item gets no log groups.
void AddRunAfter(CSetupObject& setup, const StringList& tokens) {
    const std::wstring program = TokenAt(tokens, 2);
    std::wstring installed = program;
    if (EndsWithNoCase(installed, kGzSuffix)) installed.resize(installed.size() - std::wstring(kGzSuffix).size());

    auto item = std::make_unique<CSetupFileItem>();
    item->sourceName = program;
    item->destination = installed;
    item->disc = setup.currentDisc;
    item->volumeIndex = service_calls::VolumeOfEntry(setup, program);
    setup.fileList.push_back(std::move(item));
    setup.runAfterList.push_back(CRunAfterEntry{installed, TokenAt(tokens, 3)});
}

}  // namespace

// Example: "Version:string:hklm:Software\Demo:1:2" gives value name "Version", key "Software\Demo"
// and data "1:2". Only the type "string" is accepted. On false `entry` is unchanged, because the
// tests come before the first write.
bool ParseRegistryEntry(const std::wstring& text, CRegistryEntry& entry) {
    // Four colons cut off name, type, root and key; the data keeps any further colons.
    size_t cuts[4];
    size_t from = 0;
    for (size_t& cut : cuts) {
        cut = text.find(L':', from);
        if (cut == std::wstring::npos) return false;
        from = cut + 1;
    }
    const std::wstring type = text.substr(cuts[0] + 1, cuts[1] - cuts[0] - 1);
    const std::wstring root = text.substr(cuts[1] + 1, cuts[2] - cuts[1] - 1);
    if (!EqualsNoCase(type, L"string")) return false;
    if (EqualsNoCase(root, L"hklm")) entry.root = RegistryRoot::LocalMachine;
    else if (EqualsNoCase(root, L"hkcu")) entry.root = RegistryRoot::CurrentUser;
    else if (EqualsNoCase(root, L"hkcr")) entry.root = RegistryRoot::ClassesRoot;
    else return false;
    entry.valueName = text.substr(0, cuts[0]);
    entry.key = text.substr(cuts[2] + 1, cuts[3] - cuts[2] - 1);
    entry.data = text.substr(cuts[3] + 1);
    entry.kind = 1;
    return true;
}

void ApplyScriptOption(CSetupObject& setup, const std::wstring& keyword, const std::wstring& value,
                       const StringList& tokens) {
    const auto is = [&keyword](const wchar_t* name) { return EqualsNoCase(keyword, name); };

    if (is(L"directx")) {
        if (EqualsNoCase(value, L"dialog")) setup.directXMode = DirectXMode::Dialog;
        else if (EqualsNoCase(value, L"silent")) setup.directXMode = DirectXMode::Silent;
        else if (EqualsNoCase(value, L"no")) setup.directXMode = DirectXMode::No;
    } else if (is(L"gameexplorer")) {
        setup.gameExplorerDefinition = value;
    } else if (is(L"geplaytask")) {
        setup.gameExplorerPlayTasks.push_back(value);
    } else if (is(L"gesupporttask")) {
        setup.gameExplorerSupportTasks.push_back(value);
    } else if (is(L"filetype")) {
        setup.fileTypes.push_back(value);
    } else if (is(L"filetypeex")) {
        setup.fileTypesEx.push_back(value);
    } else if (is(L"registry")) {
        CRegistryEntry entry;
        // An entry that cannot be parsed is dropped without a message.
        if (ParseRegistryEntry(value, entry)) setup.registryEntries.push_back(std::move(entry));
    } else if (is(L"testVolumeLabel")) {
        // This switch lives outside the setup object, so its present state is read first; a value
        // other than yes or no then writes the same state back.
        bool on = TestVolumeLabel();
        SetYesNo(on, value);
        SetTestVolumeLabel(on);
    } else if (is(L"openAL")) {
        // The value that turns this on is "silent"; "yes" changes nothing.
        if (EqualsNoCase(value, L"silent")) setup.installOpenAL = true;
        else if (EqualsNoCase(value, L"no")) setup.installOpenAL = false;
    } else if (is(L"firewall")) {
        setup.firewallExceptions.push_back(value);
    } else if (is(L"harddest")) {
        SetYesNo(setup.fixedInstallFolder, value);
    } else if (is(L"license")) {
        SetYesNo(setup.showLicensePage, value);
    } else if (is(L"welcome")) {
        SetYesNo(setup.showWelcomePage, value);
    } else if (is(L"showresultok")) {
        SetYesNo(setup.showResultOnSuccess, value);
    } else if (is(L"forceinstall")) {
        if (EqualsNoCase(value, L"no")) setup.forceInstallMode = ForceInstallMode::No;
        else if (EqualsNoCase(value, L"yes")) setup.forceInstallMode = ForceInstallMode::Yes;
        else if (EqualsNoCase(value, L"silent")) setup.forceInstallMode = ForceInstallMode::Silent;
    } else if (is(L"info")) {
        // A case-sensitive search within the value, unlike the whole-value tests above: "Yes" does
        // not match.
        if (value.find(L"yes") != std::wstring::npos) setup.showInfoPage = true;  // never back to false
    } else if (is(L"allusers")) {
        if (value.find(L"no") != std::wstring::npos) setup.offerAllUsers = false;  // never back to true
    } else if (is(L"runapp")) {
        AddRunAfter(setup, tokens);
    }
}
