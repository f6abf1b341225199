// ApplySetupScript: the command letters of the setup script.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include "folder_macros.h"
#include "script_options.h"
#include "script_reader.h"
#include "setup_service_calls.h"
#include "setup_strings.h"

namespace {

// Why a line could not be applied.
enum class LineResult {
    Done,          // applied, skipped on purpose, or ignored for too few tokens
    Unrecognised,  // reported in debug mode
    Fatal,         // the script is unusable: stop at once
};

// Serves both as the text looked for in a U line and as the tail of the "Q:protect" entry.
constexpr wchar_t kProtectWord[] = L"protect";

// The 8-bit form of a number or weight: non-ASCII characters cannot be digits anyway.
std::string AsciiOf(const std::wstring& text) {
    // The '?' ends the number where the foreign character stood, so the digits before it still
    // count.
    std::string ascii;
    ascii.reserve(text.size());
    for (wchar_t c : text) ascii.push_back((c > 0 && c < 0x80) ? static_cast<char>(c) : '?');
    return ascii;
}

// `letter` must be upper case, because only the text's first character is folded.
bool BeginsWithNoCase(const std::wstring& text, wchar_t letter) {
    return !text.empty() && AsciiUpper(text[0]) == letter;
}

// Adds letter ':' text to the first group of that name, unless it already holds that entry.
void AddEntryToGroup(CSetupObject& setup, const std::wstring& group, const std::wstring& entry) {
    // Group names may repeat; the search ends at the first match. With no match nothing is added.
    for (auto& item : setup.logGroups) {
        if (item->name != group) continue;
        for (const std::wstring& existing : item->entries)
            if (existing == entry) return;
        item->entries.push_back(entry);
        return;
    }
}

// A file item with the current disc and its volume index; log groups as the caller says.
std::unique_ptr<CSetupFileItem> NewFileItem(CSetupObject& setup, const std::wstring& source,
                                            const std::wstring& destination, bool withLogGroups) {
    auto item = std::make_unique<CSetupFileItem>();
    item->sourceName = source;
    item->destination = destination;
    if (withLogGroups) item->logGroups = setup.openLogGroups;
    // Points into setup.discs and is null for files listed before the first C line.
    item->disc = setup.currentDisc;
    item->volumeIndex = service_calls::VolumeOfEntry(setup, source);
    return item;
}

LineResult ApplyDisc(CSetupObject& setup, const StringList& t) {
    // Unlike other short lines this one stops the script, because the items after it take their
    // disc from here.
    if (t.size() < 4) return LineResult::Fatal;
    setup.discs.push_back(std::make_unique<CCdRom>(TokenAt(t, 1), TokenAt(t, 2), RestFrom(t, 3)));
    // The list holds pointers to the discs, so this address stays valid when later C lines make
    // the list grow.
    setup.currentDisc = setup.discs.back().get();
    return LineResult::Done;
}

LineResult ApplyFolderCopy(CSetupObject& setup, const StringList& t) {
    if (t.size() < 3) return LineResult::Done;
    // "DN" leaves the log groups out, "Dn" does not.
    const bool withLogGroups = !(t[0].size() > 1 && t[0][1] == L'N');  // upper-case N only
    // Built on the stack because without a disc it is just the pattern for the expansion; only
    // with a disc does it enter the list itself.
    CSetupFileItem folder;
    folder.sourceName = TokenAt(t, 1);
    folder.destination = RestFrom(t, 2);
    if (withLogGroups) folder.logGroups = setup.openLogGroups;
    folder.folderItem = true;
    if (!setup.currentDisc) {
        // No disc: the folder lies beside the installer and is expanded now.
        if (setup.services.expandFolderItem) {
            ItemList<CSetupFileItem> found;
            setup.services.expandFolderItem(setup, folder, setup.sourceFolder, found);
            // Appended in the order found, so the files keep the place of the D line in the
            // script.
            for (auto& item : found) setup.fileList.push_back(std::move(item));
        }
        return LineResult::Done;
    }
    folder.disc = setup.currentDisc;
    setup.fileList.push_back(std::make_unique<CSetupFileItem>(std::move(folder)));
    return LineResult::Done;
}

LineResult ApplyFileItem(CSetupObject& setup, const StringList& t, bool withLogGroups) {
    if (t.size() < 3) return LineResult::Done;
    setup.fileList.push_back(NewFileItem(setup, TokenAt(t, 1), RestFrom(t, 2), withLogGroups));
    return LineResult::Done;
}

// Reads two layouts. "I:N:D:\Games:key:value:suffix" splits the path at its own colon, so tokens 2
// and 3 are joined to "D:\Games" and the registry part starts at token 4. With another base the
// path is token 2 alone and the registry part starts at token 3.
LineResult ApplyInstallFolder(CSetupObject& setup, const StringList& t) {
    const std::wstring base = TokenAt(t, 1);
    std::wstring path = TokenAt(t, 2);
    size_t registryPart = 3;
    if (EqualsNoCase(base, L"N")) {
        // A complete path: glue the drive letter back to the rest ("D" + ':' + "\Games").
        if (t.size() > 3) path += kScriptTokenSeparator + TokenAt(t, 3);
        registryPart = 4;
    }
    const std::wstring key = TokenAt(t, registryPart);
    const std::wstring valueName = TokenAt(t, registryPart + 1);
    const std::wstring suffix = TokenAt(t, registryPart + 2);
    // A service set by the host replaces the built-in resolution entirely.
    if (setup.services.resolveInstallFolder)
        setup.services.resolveInstallFolder(setup, base, path, key, valueName, suffix);
    else
        ResolveInstallFolder(setup, base, path, key, valueName, suffix);
    return LineResult::Done;
}

LineResult ApplyTotalSize(CSetupObject& setup, const StringList& t) {
    const std::string number = AsciiOf(TokenAt(t, 1));
    char* end = nullptr;
    const long long size = std::strtoll(number.c_str(), &end, 0);  // decimal, 0x hex, 0 octal
    // Fatal only if no number could be read at all: "12abc" gives 12, "0x10" gives 16 and "010"
    // gives 8.
    if (end == number.c_str()) return LineResult::Fatal;
    setup.totalInstallSize = static_cast<int64_t>(size);
    return LineResult::Done;
}

LineResult ApplyPicture(CSetupObject& setup, const StringList& t) {
    if (t.size() < 3) return LineResult::Done;
    auto picture = std::make_unique<CPictureItem>();
    // Nothing is put between the two parts, so sourceFolder must already end with a separator.
    picture->path = setup.sourceFolder + TokenAt(t, 1);
    const std::string weight = AsciiOf(RestFrom(t, 2));
    const double value = std::strtod(weight.c_str(), nullptr);  // unreadable: 0
    // strtod also accepts "inf" and "nan" and overflows to infinity; one such weight would spoil
    // the sum that all thresholds depend on.
    picture->weight = std::isfinite(value) ? value : 0.0;
    if (setup.services.loadPicture) setup.services.loadPicture(setup, *picture);
    setup.pictureList.push_back(std::move(picture));
    return LineResult::Done;
}

// The letters after S choose the form and the list. "SAD" has A at index 1, so an arguments token
// is expected and the kind is D at index 2: desktop. "ST" has no A, so its kind is T: the send-to
// list. A bare "S" or another letter means the start menu.
LineResult ApplyShortcut(CSetupObject& setup, const StringList& t) {
    if (t.size() < 3) return LineResult::Done;
    const std::wstring& command = t[0];
    const bool withArguments = command.size() > 1 && AsciiUpper(command[1]) == L'A';
    const size_t kindAt = withArguments ? 2 : 1;
    const wchar_t kind = command.size() > kindAt ? AsciiUpper(command[kindAt]) : L'\0';

    auto link = std::make_unique<CSetupFileItem>();
    link->sourceName = TokenAt(t, 1);
    if (withArguments) {
        // The arguments are a single token and so cannot hold a colon; the destination takes the
        // rest of the line.
        link->extraText = TokenAt(t, 2);
        link->destination = RestFrom(t, 3);
    } else {
        link->destination = RestFrom(t, 2);
    }
    link->logGroups = setup.openLogGroups;
    ItemList<CSetupFileItem>& list = kind == L'D'   ? setup.desktopShortcuts
                                     : kind == L'T' ? setup.sendToShortcuts
                                                    : setup.startMenuShortcuts;
    list.push_back(std::move(link));
    return LineResult::Done;
}

// The order of the tests matters. "protect" begins with P, so it has to be looked for before the P
// branch, which would otherwise take the line. That search is case-sensitive and covers the whole
// rest of the line, while the other kinds go by the first letter in either case.
LineResult ApplyLogGroupLine(CSetupObject& setup, const StringList& t) {
    const std::wstring kind = TokenAt(t, 1);
    if (BeginsWithNoCase(kind, L'S')) {
        setup.removeFolderList.push_back(RestFrom(t, 2));
    } else if (BeginsWithNoCase(kind, L'F')) {
        setup.deleteFileList.push_back(RestFrom(t, 2));
    } else if (RestFrom(t, 1).find(kProtectWord) != std::wstring::npos) {
        for (const std::wstring& group : setup.openLogGroups)
            AddEntryToGroup(setup, group, std::wstring(L"Q:") + kProtectWord);
    } else if (BeginsWithNoCase(kind, L'N')) {
        // Closes the innermost open group. The group itself stays in setup.logGroups; later items
        // just no longer refer to it.
        if (!setup.openLogGroups.empty()) setup.openLogGroups.pop_back();
    } else if (BeginsWithNoCase(kind, L'P')) {
        setup.pEntries.push_back(RestFrom(t, 2));
    } else if (t.size() >= 5) {
        auto group = std::make_unique<CSetupLogFileItem>();
        group->uninstallerCommand = TokenAt(t, 2);
        group->uninstallKeyName = TokenAt(t, 3);
        group->displayName = RestFrom(t, 4);
        group->inInstallFolder = BeginsWithNoCase(kind, L'D');
        group->name = LogGroupNameFor(group->uninstallerCommand);
        // Pushed before the copy below, so that groupList names the enclosing groups and this one
        // too.
        setup.openLogGroups.push_back(group->name);
        group->groupList = setup.openLogGroups;
        setup.logGroups.push_back(std::move(group));
    }
    return LineResult::Done;
}

// Needs a non-empty first token, which ApplyLines makes sure of. Only its first letter selects the
// command, in either case.
LineResult ApplyLine(CSetupObject& setup, size_t index) {
    const StringList& t = setup.scriptTokens[index];
    switch (AsciiUpper(t[0][0])) {
        case L';':
            return LineResult::Done;
        case L'/':
            return (t.size() > 1 && !t[1].empty() && t[1][0] == L'/') ? LineResult::Done
                                                                       : LineResult::Unrecognised;
        case L'A':
            SetSetupProductName(RestFrom(t, 1));
            setup.productLogGroups.insert(setup.productLogGroups.end(), setup.openLogGroups.begin(),
                                          setup.openLogGroups.end());
            // Must follow SetSetupProductName, whose value it inserts. The placeholder is used up
            // here.
            ReplaceAll(setup.applicationTitle, L"%0", SetupProductName());
            return LineResult::Done;
        case L'C':
            return ApplyDisc(setup, t);
        case L'D':
            return ApplyFolderCopy(setup, t);
        case L'E':
        case L'O':
        case L'W':
            // Kept as the whole line, not as tokens. Lines beyond the limit are dropped without a
            // message.
            if (setup.finalActions.size() < kMaxFinalActions)
                setup.finalActions.push_back(index < setup.scriptLines.size() ? setup.scriptLines[index]
                                                                              : RestFrom(t, 0));
            return LineResult::Done;
        case L'F':
            return ApplyFileItem(setup, t, true);
        case L'X':
            return ApplyFileItem(setup, t, false);
        case L'G':
            setup.startMenuFolderName = RestFrom(t, 1);
            return LineResult::Done;
        case L'I':
            return ApplyInstallFolder(setup, t);
        case L'J':
            setup.defaultSubFolderName = RestFrom(t, 1);
            return LineResult::Done;
        case L'L':
            return ApplyTotalSize(setup, t);
        case L'P':
            return ApplyPicture(setup, t);
        case L'Q':
            if (t.size() >= 3) ApplyScriptOption(setup, TokenAt(t, 1), RestFrom(t, 2), t);
            return LineResult::Done;
        case L'R':
            setup.productRegistryKey = RestFrom(t, 1);
            return LineResult::Done;
        case L'S':
            return ApplyShortcut(setup, t);
        case L'U':
            return ApplyLogGroupLine(setup, t);
        default:
            return LineResult::Unrecognised;
    }
}

void ReportUnrecognised(CSetupObject& setup, const StringList& tokens) {
    // The warning must contain "%s": otherwise find gives npos and replace throws out_of_range.
    std::wstring text = kUnrecognisedLineWarning;
    text.replace(text.find(L"%s"), 2, RestFrom(tokens, 0));
    service_calls::ShowMessage(setup, text, 0 /* MB_OK, no icon */);
}

// Applies every line; false when one made the script unusable.
bool ApplyLines(CSetupObject& setup) {
    // Script order counts, since the current disc and the open log groups carry over from line to
    // line.
    for (size_t i = 0; i < setup.scriptTokens.size(); ++i) {
        const StringList& tokens = setup.scriptTokens[i];
        if (tokens.empty() || tokens[0].empty()) continue;
        switch (ApplyLine(setup, i)) {
            case LineResult::Done:
                break;
            case LineResult::Unrecognised:
                if (setup.debugMode) ReportUnrecognised(setup, tokens);
                break;
            case LineResult::Fatal:
                // What earlier lines added to `setup` is left in place.
                return false;
        }
    }
    return true;
}

}  // namespace

// Swaps the last extension for ".log": "a.b.exe" gives "a.b.log". With no dot, or only a leading
// one, it is appended: ".exe" gives ".exe.log".
std::wstring LogGroupNameFor(const std::wstring& program) {
    const size_t dot = program.rfind(L'.');
    if (dot == std::wstring::npos || dot == 0) return program + L".log";
    return program.substr(0, dot) + L".log";
}

// Spreads the pictures over the install size by weight. With size 1000 and weights 1 and 3 the
// scale is 250: the first threshold is 0.5, cut to 0, the second 250.5, cut to 250. So the first
// picture starts at 0.
void ComputePictureThresholds(CSetupObject& setup) {
    double weights = 0.0;
    for (const auto& picture : setup.pictureList) weights += picture->weight;
    // Without a positive total weight every picture starts at once.
    const double scale = weights > 0.0 ? static_cast<double>(setup.totalInstallSize) / weights : 0.0;
    constexpr double kMaxThreshold = 9.2e18;  // below INT64_MAX, so the conversion is defined
    double before = 0.0;
    for (auto& picture : setup.pictureList) {
        double threshold = before * scale + 0.5;
        // Written as a negated test so that NaN becomes 0 too.
        if (!(threshold > 0.0)) threshold = 0.0;
        if (threshold > kMaxThreshold) threshold = kMaxThreshold;
        picture->threshold = static_cast<int64_t>(threshold);
        // Added last, because a threshold counts only the pictures before it.
        before += picture->weight;
    }
}

// Thresholds wait until all lines are applied, since the L line with the total may follow the
// pictures. The result is also false when the total is still 0, as in a script without an L line.
bool ApplySetupScript(CSetupObject& setup) {
    setup.totalInstallSize = 0;
    bool usable = false;
    try {
        usable = ApplyLines(setup);
    } catch (const std::bad_alloc&) {
        usable = false;  // an item that cannot be allocated makes the script unusable
    }
    if (!usable) return false;
    // Only the lines being applied need a current disc.
    setup.currentDisc = nullptr;
    if (setup.services.loadChecksums) setup.services.loadChecksums(setup);
    ComputePictureThresholds(setup);
    return setup.totalInstallSize != 0;
}
