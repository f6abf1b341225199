// Lines and tokens of the setup script.
#include <gtest/gtest.h>

#include "script_text.h"

namespace {

struct LinesCase {
    const char* name;
    // Built from a literal, this ends at the first NUL, so a case with a NUL byte needs an
    // explicit length.
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(ScriptLines, CutAtCrLfOnly) {
    // Literals are split after the byte order marks because a hex escape takes in every hex digit
    // that follows, and "A" and "B" are hex digits.
    const LinesCase cases[] = {
        {"crlf lines", "A:x\r\nB:y\r\n", {"A:x", "B:y"}},
        {"last line without crlf", "A:x\r\nB:y", {"A:x", "B:y"}},
        {"empty lines dropped", "\r\n\r\nA\r\n\r\nB\r\n\r\n", {"A", "B"}},
        {"lone lf stays in the line", "A:x\nB:y\r\n", {"A:x\nB:y"}},
        {"lone cr stays in the line", "A:x\rB:y", {"A:x\rB:y"}},
        {"cr before crlf stays", "A\r\r\nB", {"A\r", "B"}},
        {"empty file", "", {}},
        {"utf8 bom skipped", "\xEF\xBB\xBF" "A:x\r\n", {"A:x"}},
        {"ff fe skipped", "\xFF\xFE" "A:x", {"A:x"}},
        {"fe ff skipped", "\xFE\xFF" "A:x", {"A:x"}},
        {"bom only of a 2-byte file is kept", "\xFF\xFE", {"\xFF\xFE"}},
        {"bom not at start is text", "A\r\n\xEF\xBB\xBF" "B", {"A", "\xEF\xBB\xBF" "B"}},
        {"long line accepted whole", std::string(5000, 'x') + "\r\nB", {std::string(5000, 'x'), "B"}},
    };
    for (const LinesCase& c : cases) EXPECT_EQ(SplitScriptLines(c.bytes), c.lines) << c.name;
}

// A line with n colons gives n + 1 tokens, empty ones included: "F:a::b" has three colons and four
// tokens. A drive colon cuts as well, so a path has to be put together again with RestFrom.
TEST(ScriptTokens, EveryColonCuts) {
    const struct {
        std::wstring line;
        StringList tokens;
    } cases[] = {
        {L"F:a::b", {L"F", L"a", L"", L"b"}},
        {L"A", {L"A"}},
        {L":", {L"", L""}},
        {L"Q:key:", {L"Q", L"key", L""}},
        {L"C:\\x", {L"C", L"\\x"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitScriptTokens(c.line), c.tokens) << c.line;
}

TEST(ScriptTokens, TokenAtAndRestFrom) {
    // Tokens 0 to 4 are "A", "Demo", " Part 2", "" and "x"; blanks are kept. TokenAt gives the
    // same empty text for the empty token 3 and for index 9 past the end, so a caller can't tell
    // them apart.
    const StringList t = SplitScriptTokens(L"A:Demo: Part 2::x");
    EXPECT_EQ(TokenAt(t, 0), L"A");
    EXPECT_EQ(TokenAt(t, 2), L" Part 2");
    EXPECT_EQ(TokenAt(t, 3), L"");
    EXPECT_EQ(TokenAt(t, 9), L"");
    EXPECT_EQ(RestFrom(t, 0), L"A:Demo: Part 2::x");
    EXPECT_EQ(RestFrom(t, 1), L"Demo: Part 2::x");
    EXPECT_EQ(RestFrom(t, 4), L"x");
    EXPECT_EQ(RestFrom(t, 5), L"");
    // Tokens 2 and 3 are "" and "b"; joined with the colon between them they give ":b", so the
    // empty token is not lost.
    EXPECT_EQ(RestFrom(SplitScriptTokens(L"F:a::b"), 2), L":b");
}

}  // namespace
