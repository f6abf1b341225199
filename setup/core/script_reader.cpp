/*
 * Fetches the setup script and prepares it for the step that applies it. An embedded resource is
 * tried first, then a file, read by the host's service if there is one. The bytes are split into
 * lines and each line into tokens, and placeholders are expanded in both. The two lists run in
 * parallel: entry i of each comes from the same line.
 */
#include "script_reader.h"

#include "script_file.h"
#include "setup_service_calls.h"
#include "text_encoding.h"

namespace {

constexpr wchar_t kScriptName[] = L"setup.dat";
constexpr wchar_t kFileReadErrorKey[] = L"SETUP_STR_ERR_FILE_READ";
constexpr unsigned kIconError = 0x10;  // MB_ICONERROR

void ReplaceEvery(std::wstring& text, const std::wstring& what, const std::wstring& with) {
    // The search resumes behind the inserted text, so a replacement that contains the placeholder
    // cannot loop forever.
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

std::wstring ScriptFilePath(const CSetupObject& setup) {
    return setup.scriptPath.empty() ? setup.sourceFolder + kScriptName : setup.scriptPath;
}

}  // namespace

void LoadSetupScriptText(CSetupObject& setup, const std::string& bytes) {
    setup.scriptLines.clear();
    setup.scriptTokens.clear();
    for (const std::string& raw : SplitScriptLines(bytes))
        setup.scriptLines.push_back(Utf8ToWide(raw));
    // Tokens are cut before expansion, so a colon inside a localized text never splits a token.
    setup.scriptTokens.reserve(setup.scriptLines.size());
    for (std::wstring& line : setup.scriptLines) {
        StringList tokens = SplitScriptTokens(line);
        for (std::wstring& token : tokens) service_calls::ExpandScriptText(setup, token);
        setup.scriptTokens.push_back(std::move(tokens));
        // The line is expanded last, because the tokens are cut from its raw form.
        service_calls::ExpandScriptText(setup, line);
    }
}

bool ReadSetupScript(CSetupObject& setup) {
    std::string bytes;
    std::vector<uint8_t> resource;
    bool found = setup.services.findDataResource && setup.services.findDataResource(setup, kScriptName, resource);
    if (found) {
        bytes.assign(resource.begin(), resource.end());
    } else {
        const std::wstring path = ScriptFilePath(setup);
        found = setup.services.readFile ? setup.services.readFile(path, bytes) : ReadScriptFile(path, bytes);
        if (!found) {
            std::wstring message = service_calls::Localize(setup, kFileReadErrorKey);
            ReplaceEvery(message, L"%1", path);
            service_calls::ShowMessage(setup, message, kIconError);
            // Set only on this path, after the message has been shown.
            setup.resultCode = kResultInterErr;
            return false;
        }
    }
    LoadSetupScriptText(setup, bytes);
    return true;
}
