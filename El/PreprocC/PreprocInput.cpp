/*
 * Turns file text into tokens in layers: RawChar drops carriage returns, ReadChar joins continued
 * lines, GetChar counts line feeds and LexToken groups characters. One character and one token can
 * be put back, and putting back a line feed also takes it off the count, which keeps reported
 * lines right. GetChar doesn't look at a token that was put back, so that token must be fetched
 * with NextToken first.
 */
#include "PreprocInput.h"

#include "TextInput.h"

namespace
{
bool IsIdentStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentChar(int c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

bool IsDirectiveWord(const std::string& s)
{
  return s == "include" || s == "define" || s == "undef" || s == "ifdef" || s == "ifndef" || s == "else" ||
         s == "endif";
}
} // namespace

void PreprocToken::AppendTo(std::string& out) const
{
  switch (kind)
  {
  case PreprocTokenKind::End: break;
  case PreprocTokenKind::Ident:
  case PreprocTokenKind::Word: out += text; break;
  case PreprocTokenKind::Char: out += ch; break;
  case PreprocTokenKind::HashHash: out += "##"; break;
  case PreprocTokenKind::LineComment: out += "//"; break;
  case PreprocTokenKind::BlockComment: out += "/*"; break;
  }
}

int PreprocInput::GetChar()
{
  int c;
  if (_pushedChar >= 0)
  {
    c = _pushedChar;
    _pushedChar = -1;
  }
  else
  {
    c = ReadChar();
  }
  if (c == '\n') ++_lineFeeds;
  return c;
}

void PreprocInput::UngetChar(int c)
{
  if (c < 0) return;
  if (c == '\n') --_lineFeeds;
  _pushedChar = c;
}

PreprocToken PreprocInput::NextToken()
{
  if (_hasPushedToken)
  {
    _hasPushedToken = false;
    if (_pushedToken.IsLineFeed()) ++_lineFeeds;
    return std::move(_pushedToken);
  }
  return LexToken();
}

void PreprocInput::UngetToken(PreprocToken token)
{
  if (token.IsEnd()) return;
  if (token.IsLineFeed()) --_lineFeeds;
  _pushedToken = std::move(token);
  _hasPushedToken = true;
}

PreprocToken PreprocInput::LexToken()
{
  PreprocToken token;
  int c = GetChar();
  if (c < 0) return token;

  if (IsIdentStart(c))
  {
    token.text += char(c);
    // A longer run of letters is cut at the limit and the rest starts the next token.
    while (token.text.size() < kMaxIdentLength)
    {
      int next = GetChar();
      if (!IsIdentChar(next))
      {
        UngetChar(next);
        break;
      }
      token.text += char(next);
    }
    token.kind = IsDirectiveWord(token.text) ? PreprocTokenKind::Word : PreprocTokenKind::Ident;
    return token;
  }

  token.kind = PreprocTokenKind::Char;
  token.ch = char(c);
  if (c == '#' || c == '/')
  {
    // Needs one character of lookahead: "###" gives HashHash and then a plain '#', while "/x" puts
    // the x back.
    int next = GetChar();
    if (c == '#' && next == '#') token.kind = PreprocTokenKind::HashHash;
    else if (c == '/' && next == '/') token.kind = PreprocTokenKind::LineComment;
    else if (c == '/' && next == '*') token.kind = PreprocTokenKind::BlockComment;
    else UngetChar(next);
  }
  return token;
}

PreprocFileInput::PreprocFileInput(std::unique_ptr<QIStream> file, int& joinedLineFeeds)
  : _file(std::move(file)), _joinedLineFeeds(joinedLineFeeds)
{
  _text = &OpenTextAsUtf8(*_file, _converted);
}

int PreprocFileInput::RawChar()
{
  if (_pushedRaw >= 0)
  {
    int c = _pushedRaw;
    _pushedRaw = -1;
    return c;
  }
  int c;
  // With carriage returns gone, a backslash before "\r\n" also continues the line.
  do
  {
    c = _text->get();
  } while (c == '\r');
  return c;
}

int PreprocFileInput::ReadChar()
{
  for (;;)
  {
    int c = RawChar();
    if (c != '\\') return c;
    int next = RawChar();
    if (next != '\n')
    {
      // The character after a lone backslash may itself be a backslash that continues the line, so
      // it goes back through the same test.
      _pushedRaw = next;
      return c;
    }
    // A continued line: the two lines become one, the line feed is written out later.
    ++_lineFeeds;
    ++_joinedLineFeeds;
  }
}
