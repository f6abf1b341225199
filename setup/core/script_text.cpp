/*
 * Turns the raw bytes of the script into lines and then tokens, keeping no state between calls.
 * Lines are cut from bytes but tokens from wide text, so the caller converts each line in between.
 * TokenAt and RestFrom then read the tokens and give empty text for an index past the end.
 */
#include "script_text.h"

namespace {

// Byte-order marks the script may start with. Only the mark is skipped; the text is UTF-8.
constexpr unsigned char kUtf8Bom[] = {0xEF, 0xBB, 0xBF};
constexpr unsigned char kUtf16LeBom[] = {0xFF, 0xFE};
constexpr unsigned char kUtf16BeBom[] = {0xFE, 0xFF};

bool StartsWith(const std::string& bytes, const unsigned char* mark, size_t size) {
    if (bytes.size() < size) return false;
    for (size_t i = 0; i < size; ++i)
        if (static_cast<unsigned char>(bytes[i]) != mark[i]) return false;
    return true;
}

size_t ByteOrderMarkLength(const std::string& bytes) {
    // A text of two bytes or fewer counts as unmarked, even if it is just FF FE.
    if (bytes.size() <= 2) return 0;
    if (StartsWith(bytes, kUtf8Bom, sizeof kUtf8Bom)) return sizeof kUtf8Bom;
    if (StartsWith(bytes, kUtf16LeBom, sizeof kUtf16LeBom)) return sizeof kUtf16LeBom;
    if (StartsWith(bytes, kUtf16BeBom, sizeof kUtf16BeBom)) return sizeof kUtf16BeBom;
    return 0;
}

}  // namespace

std::vector<std::string> SplitScriptLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = ByteOrderMarkLength(bytes);
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) end = bytes.size();
        if (end > start) lines.emplace_back(bytes, start, end - start);
        // Without a closing CR LF this lands past the end and stops the loop. "A\r\n\r\nB" gives
        // the starts 0, 3, 5 and 8, and the lines "A" and "B".
        start = end + 2;
    }
    return lines;
}

StringList SplitScriptTokens(const std::wstring& line) {
    StringList tokens;
    size_t start = 0;
    for (;;) {
        const size_t colon = line.find(kScriptTokenSeparator, start);
        if (colon == std::wstring::npos) {
            // After a final ':' start equals the line's length, which still yields a valid empty
            // token: "a:" gives "a" and "".
            tokens.emplace_back(line, start);
            return tokens;
        }
        tokens.emplace_back(line, start, colon - start);
        start = colon + 1;
    }
}

std::wstring TokenAt(const StringList& tokens, size_t i) {
    return i < tokens.size() ? tokens[i] : std::wstring();
}

std::wstring RestFrom(const StringList& tokens, size_t i) {
    std::wstring rest;
    for (size_t k = i; k < tokens.size(); ++k) {
        if (k > i) rest += kScriptTokenSeparator;
        rest += tokens[k];
    }
    return rest;
}

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

bool EqualsNoCase(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    // The length test must come first: the unsigned subtraction would wrap for a shorter text and
    // substr would throw.
    return text.size() >= tail.size() && EqualsNoCase(text.substr(text.size() - tail.size()), tail);
}
