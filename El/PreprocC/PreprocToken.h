// Tokens of the preprocessor's lexer.
#pragma once

#include <string>

enum class PreprocTokenKind
{
  End,          // no more input
  Ident,        // letter or '_' followed by letters, digits and '_' (at most kMaxIdentLength)
  Word,         // a directive word: never a macro name
  Char,         // any other single character, copied unchanged unless it has a meaning
  HashHash,     // "##"
  LineComment,  // "//"
  BlockComment, // "/*"
};

// Identifiers longer than this are split into several tokens.
constexpr size_t kMaxIdentLength = 127;

struct PreprocToken
{
  PreprocTokenKind kind = PreprocTokenKind::End;
  char ch = 0;      // the character of a Char token
  std::string text; // the name of an Ident or Word token

  bool Is(char c) const { return kind == PreprocTokenKind::Char && ch == c; }
  bool IsEnd() const { return kind == PreprocTokenKind::End; }
  bool IsLineFeed() const { return Is('\n'); }
  // Characters up to 32 except the line feed; dropped at line starts.
  bool IsBlank() const { return kind == PreprocTokenKind::Char && static_cast<unsigned char>(ch) <= 32 && ch != '\n'; }
  bool IsWord(const char* word) const { return kind == PreprocTokenKind::Word && text == word; }
  // The token's text as it stood in the input.
  void AppendTo(std::string& out) const;
};
