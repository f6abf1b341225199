// The FolderSystem of the portable builds: the process environment, and no registry.
#include <cstdlib>

#include "folder_macros.h"
#include "text_encoding.h"

namespace {

// Keeps no state of its own; each call reads the process environment afresh.
class PosixFolderSystem : public FolderSystem {
public:
    // Always failing here makes folder resolution skip a recorded folder and use the keyword's
    // fallback paths.
    bool ReadRegistryString(RegistryRoot, const std::wstring&, const std::wstring&, std::wstring&) override {
        return false;
    }

    std::wstring ExpandEnvironment(const std::wstring& text) override {
        return ExpandPercentReferences(text, [](const std::wstring& name, std::wstring& value) {
            const char* found = std::getenv(WideToUtf8(name).c_str());
            // An unset name stays in the text, while a variable set to nothing is replaced by
            // nothing.
            if (!found) return false;
            value = Utf8ToWide(found);
            return true;
        });
    }

    bool HasEnvironmentVariable(const std::wstring& name) override {
        return std::getenv(WideToUtf8(name).c_str()) != nullptr;
    }
};

}  // namespace

FolderSystem& RealFolderSystem() {
    // Built on the first call and shared by all callers.
    static PosixFolderSystem system;
    return system;
}
