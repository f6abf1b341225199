/*
 * Wires the service callbacks of a CSetupObject to lambdas that answer from the fixture's maps and
 * record what they are asked. The constructor installs the callbacks, and Apply then loads script
 * text into the same object and applies it. The lambdas capture `this` and look into the maps only
 * when called, so a test may fill the maps after construction but before Apply, and the fixture
 * has to stay at its address.
 */
#include "script_fixture.h"

#include <cwctype>

#include "setup_strings.h"

ScriptRun::ScriptRun() {
    SetSetupProductName(L"");
    setup.sourceFolder = L"C:\\src\\";
    CSetupServices& s = setup.services;
    // A small stand-in for the string table: "$NAME" -> text, rescanned like the real expansion.
    s.expandPlaceholders = [this](std::wstring& text) {
        bool changed = false;
        // The search resumes at `at`, not after the inserted text, so inserted names are expanded
        // too: with A = "x$B" and B = "y", "$A!" becomes "x$B!" and then "xy!". A "$" in the last
        // position ends the loop.
        for (size_t at = text.find(L'$'); at != std::wstring::npos && at + 1 < text.size();
             at = text.find(L'$', at)) {
            size_t end = at + 1;
            while (end < text.size() && (std::iswalnum(text[end]) || text[end] == L'_')) ++end;
            const auto found = strings.find(text.substr(at + 1, end - at - 1));
            text.replace(at, end - at, found != strings.end() ? found->second : L"!!! MISSING STRING");
            changed = true;
        }
        return changed;
    };
    s.localize = [this](const std::wstring& key) {
        const auto found = strings.find(key);
        return found != strings.end() ? found->second : L"!!! MISSING STRING";
    };
    s.showMessage = [this](const std::wstring& text, unsigned flags) {
        messages.push_back({text, flags});
        return 1;
    };
    s.volumeOfEntry = [this](CSetupObject&, const std::wstring& name) -> int8_t {
        const auto found = volumes.find(name);
        // -1 marks a name the test did not list, which keeps it apart from volume index 0.
        return found != volumes.end() ? found->second : int8_t{-1};
    };
    // Each expanded folder yields two files named after it.
    s.expandFolderItem = [this](CSetupObject&, const CSetupFileItem& folder, const std::wstring& root,
                                ItemList<CSetupFileItem>& out) {
        expandedFolders.push_back(root + folder.sourceName);
        for (const wchar_t* name : {L"\\1.txt", L"\\2.txt"}) {
            auto item = std::make_unique<CSetupFileItem>();
            // A folder item "docs" yields "docs\1.txt" and "docs\2.txt", with the same suffixes on
            // the destination.
            item->sourceName = folder.sourceName + name;
            item->destination = folder.destination + name;
            item->logGroups = folder.logGroups;
            out.push_back(std::move(item));
        }
    };
    s.loadChecksums = [this](CSetupObject&) { ++checksumLoads; };
    s.resolveInstallFolder = [this](CSetupObject& target, const std::wstring& base, const std::wstring& path,
                                    const std::wstring& key, const std::wstring& valueName,
                                    const std::wstring& suffix) {
        resolved.push_back({base, path, key, valueName, suffix});
        // The "|" keeps both parts visible, so one comparison checks base and path together.
        target.installFolder = base + L"|" + path;
    };
    s.findDataResource = [](CSetupObject&, const std::wstring&, std::vector<uint8_t>&) { return false; };
}

bool ScriptRun::Apply(const std::string& text) {
    // Records are not cleared here, so a second Apply on the same object adds to those of the
    // first.
    LoadSetupScriptText(setup, text);
    return ApplySetupScript(setup);
}
