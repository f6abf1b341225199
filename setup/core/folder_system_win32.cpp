// The real FolderSystem on Windows: registry values and the process environment.
#include <windows.h>

#include <vector>

#include "folder_macros.h"

namespace {

HKEY RootKey(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::LocalMachine: return HKEY_LOCAL_MACHINE;
        case RegistryRoot::CurrentUser: return HKEY_CURRENT_USER;
        case RegistryRoot::ClassesRoot: return HKEY_CLASSES_ROOT;
    }
    return HKEY_LOCAL_MACHINE;
}

class WindowsFolderSystem : public FolderSystem {
public:
    // Reads into the fixed 260-character buffer: a longer value fails the read, so the caller's
    // fallback applies instead of a cut path.
    bool ReadRegistryString(RegistryRoot root, const std::wstring& key, const std::wstring& valueName,
                            std::wstring& value) override {
        HKEY handle = nullptr;
        if (RegOpenKeyExW(RootKey(root), key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
        wchar_t buffer[kFolderBufferChars] = {};
        DWORD type = 0;
        DWORD bytes = sizeof buffer;
        const LONG status = RegQueryValueExW(handle, valueName.c_str(), nullptr, &type,
                                             reinterpret_cast<BYTE*>(buffer), &bytes);
        RegCloseKey(handle);
        if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return false;
        value.assign(buffer, bytes / sizeof(wchar_t));
        const size_t end = value.find(L'\0');
        if (end != std::wstring::npos) value.resize(end);
        // 260 characters stored without a terminator do not fit the buffer either.
        return value.size() < kFolderBufferChars;
    }

    std::wstring ExpandEnvironment(const std::wstring& text) override {
        std::vector<wchar_t> buffer(kFolderBufferChars);
        for (;;) {
            const DWORD needed = ExpandEnvironmentStringsW(text.c_str(), buffer.data(),
                                                           static_cast<DWORD>(buffer.size()));
            if (needed == 0) return text;
            if (needed <= buffer.size()) return std::wstring(buffer.data());
            buffer.resize(needed);  // longer than a path buffer: expand it whole rather than cut it
        }
    }

    bool HasEnvironmentVariable(const std::wstring& name) override {
        SetLastError(ERROR_SUCCESS);
        const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
        return size != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
    }
};

}  // namespace

FolderSystem& RealFolderSystem() {
    static WindowsFolderSystem system;
    return system;
}
