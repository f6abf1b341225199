/*
 * Builds a CSetupServices whose members are lambdas forwarding to the setup's placeholder, string,
 * message and data module functions; members not assigned here keep their defaults.
 */
#include "setup_services.h"

#include "data_module.h"
#include "setup_message.h"
#include "setup_strings.h"

CSetupServices RealSetupServices() {
    CSetupServices services;
    services.expandPlaceholders = [](std::wstring& text) { return ExpandPlaceholders(text, false); };
    services.localize = [](const std::wstring& key) { return LocalizeSetupString(key); };
    services.showMessage = [](const std::wstring& text, unsigned flags) { return ShowSetupMessage(text, flags); };
    services.findDataResource = [](CSetupObject&, const std::wstring& name, std::vector<uint8_t>& bytes) {
        std::string data;
        if (!ReadDataResource(name, data)) return false;
        // Copied only after a successful read, so a failed lookup leaves the caller's vector
        // untouched.
        bytes.assign(data.begin(), data.end());
        return true;
    };
    return services;
}
