// Feeds arbitrary bytes as "setup.dat" through the reader and the applier (portable part).
#include <cstddef>
#include <cstdint>
#include <string>

#include "script_reader.h"
#include "setup_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSetupObject setup;
    setup.sourceFolder = L"C:\\src\\";
    // The first byte sets this flag and still belongs to the script text loaded below.
    setup.debugMode = size > 0 && (data[0] & 1);
    CSetupServices& s = setup.services;
    // A placeholder that brings in a colon and another placeholder, as localized texts may.
    s.expandPlaceholders = [](std::wstring& text) {
        bool changed = false;
        // The inserted text holds no "$X", so each round uses up one occurrence and at most four
        // are replaced. "$X$X" becomes "a:b$Ya:b$Y" in two rounds.
        for (int round = 0; round < 4; ++round) {
            const size_t at = text.find(L"$X");
            if (at == std::wstring::npos) break;
            text.replace(at, 2, L"a:b$Y");
            changed = true;
        }
        return changed;
    };
    s.showMessage = [](const std::wstring&, unsigned) { return 1; };
    s.volumeOfEntry = [](CSetupObject&, const std::wstring& name) -> int8_t {
        // Gives -1 to 2 by name length: 4 characters give -1, 7 give 2.
        return static_cast<int8_t>(name.size() % 4) - 1;
    };
    // Stands in for a folder listing without touching the disk: each folder yields one item, which
    // out then owns.
    s.expandFolderItem = [](CSetupObject&, const CSetupFileItem& folder, const std::wstring& root,
                            ItemList<CSetupFileItem>& out) {
        auto item = std::make_unique<CSetupFileItem>();
        item->sourceName = root + folder.sourceName;
        item->destination = folder.destination;
        item->logGroups = folder.logGroups;
        out.push_back(std::move(item));
    };
    // The services are set before this call, so loading and applying both run with the stubs
    // above.
    LoadSetupScriptText(setup, std::string(reinterpret_cast<const char*>(data), size));
    ApplySetupScript(setup);
    return 0;
}
