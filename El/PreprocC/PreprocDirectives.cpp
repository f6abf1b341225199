// The directives of the preprocessor: include, define, undef and the conditionals.
#include "Preproc.h"

#include "PreprocInput.h"

namespace
{
constexpr size_t kMaxIncludeNameLength = 127;
}

void Preproc::Directive(PreprocFileInput& in, bool& stringMode)
{
  // The directive word follows the '#' directly.
  PreprocToken word = in.NextToken();
  if (word.kind != PreprocTokenKind::Word)
  {
    in.UngetToken(std::move(word)); // keeps the reported line right
    Fail(PreprocUnknownDirective);
    return;
  }
  SkipBlanks(in);
  // Word tokens are limited to the seven that IsDirectiveWord accepts, so only "endif" is left for
  // the final branch.
  if (word.text == "include") DirectiveInclude(in);
  else if (word.text == "define") DirectiveDefine(in);
  else if (word.text == "undef")
  {
    std::string name = ReadMacroName(in);
    if (name.empty()) return;
    _macros.erase(name);
    SkipRestOfLine(in);
  }
  else if (word.text == "ifdef") DirectiveIf(in, stringMode, true);
  else if (word.text == "ifndef") DirectiveIf(in, stringMode, false);
  else if (word.text == "else") DirectiveElse(in, stringMode);
  else DirectiveEndif(in);
}

void Preproc::DirectiveInclude(PreprocFileInput& in)
{
  const int open = in.GetChar();
  const int close = open == '"' ? '"' : open == '<' ? '>' : -1;
  if (close < 0)
  {
    Fail(PreprocBadInclude);
    return;
  }
  std::string name;
  for (;;)
  {
    int c = in.GetChar();
    if (c == close) break;
    // The closing mark is tested first, so a name of exactly 127 characters passes and a 128th
    // character fails.
    if (c < 0 || c == '\n' || name.size() >= kMaxIncludeNameLength)
    {
      // Putting a line feed back keeps the error on the directive's line.
      in.UngetChar(c);
      Fail(PreprocBadInclude);
      return;
    }
    name += char(c);
  }
  // Finishes the directive's line before the included file is read; its line feed stays pending in
  // this input and is written after the included text.
  SkipRestOfLine(in);
  if (!_fatal) IncludeFile(name);
}

// An empty result means failure, since an Ident token has at least one character. Directive words
// are lexed as Word, so "#define else" fails as a missing name.
std::string Preproc::ReadMacroName(PreprocFileInput& in)
{
  PreprocToken token = in.NextToken();
  if (token.kind != PreprocTokenKind::Ident)
  {
    in.UngetToken(std::move(token));
    Fail(PreprocMissingName);
    return std::string();
  }
  return token.text;
}

void Preproc::DirectiveDefine(PreprocFileInput& in)
{
  std::string name = ReadMacroName(in);
  if (name.empty()) return;

  std::vector<MacroParam> params;
  // The '(' must touch the name: "#define A(x) x" takes a parameter, while "#define A (x)" has
  // none and the body "(x)".
  const int next = in.GetChar();
  const bool hasParams = next == '(';
  if (hasParams)
  {
    if (!ReadParams(in, params))
    {
      Fail(PreprocBadParameterList);
      return;
    }
  }
  else
  {
    in.UngetChar(next);
  }
  SkipBlanks(in);
  std::string body = ReadDefineBody(in);
  // Replaces an earlier definition of the same name without an error, even if the parameters
  // differ.
  _macros[name] = std::make_unique<DefineSymb>(name, hasParams, std::move(params), std::move(body));
}

// "(a, b)" gives a index 0 and b index 1, and "()" gives an empty list. After a comma a name must
// follow, so "(a,)" fails. A line feed is not a blank, so only a continued line can spread the
// list.
bool Preproc::ReadParams(PreprocFileInput& in, std::vector<MacroParam>& params)
{
  SkipBlanks(in);
  PreprocToken token = in.NextToken();
  if (token.Is(')')) return true;
  for (;;)
  {
    if (token.kind != PreprocTokenKind::Ident) break;
    params.emplace_back(token.text, int(params.size()));
    SkipBlanks(in);
    token = in.NextToken();
    if (token.Is(')')) return true;
    if (!token.Is(',')) break;
    SkipBlanks(in);
    token = in.NextToken();
  }
  in.UngetToken(std::move(token)); // the line feed that cut the list belongs to the next line
  return false;
}

std::string Preproc::ReadDefineBody(PreprocFileInput& in)
{
  std::string body;
  bool stringMode = false;
  while (!_fatal)
  {
    PreprocToken token = in.NextToken();
    if (token.IsEnd()) break;
    if (token.IsLineFeed())
    {
      in.UngetToken(std::move(token));
      break;
    }
    if (token.Is('"')) stringMode = !stringMode;
    else if (!stringMode && token.kind == PreprocTokenKind::LineComment)
    {
      SkipLineComment(in);
      continue;
    }
    else if (!stringMode && token.kind == PreprocTokenKind::BlockComment)
    {
      // The body goes on after the comment, even on a later line.
      SkipBlockComment(in, false);
      continue;
    }
    token.AppendTo(body);
  }
  while (!body.empty() && static_cast<unsigned char>(body.back()) <= 32) body.pop_back();
  return body;
}

void Preproc::DirectiveIf(PreprocFileInput& in, bool& stringMode, bool wantDefined)
{
  std::string name = ReadMacroName(in);
  if (name.empty()) return;
  SkipRestOfLine(in);
  if (_fatal) return;

  if ((FindMacro(name) != nullptr) == wantDefined)
  {
    // False marks the first group as the one being kept, so a later "else" is still allowed.
    _conditions.push_back(false);
    return;
  }
  // Nothing was pushed for the dropped group. If it ends at "else", the second group is kept and
  // true is pushed, so another "else" is an error; if it ends at "endif", the construct is already
  // over.
  switch (SkipGroup(in, stringMode))
  {
  case GroupEnd::Else: _conditions.push_back(true); break;
  case GroupEnd::Endif: break;
  case GroupEnd::End: Fail(PreprocMissingEndif); break;
  }
}

void Preproc::DirectiveElse(PreprocFileInput& in, bool& stringMode)
{
  // A construct has at most one "else".
  if (_conditions.size() <= ConditionBase() || _conditions.back())
  {
    Fail(PreprocUnmatchedElse);
    return;
  }
  // The main loop meets a valid "else" only after a kept first group, so the second must be
  // dropped. The condition goes now because SkipGroup consumes the "endif" itself.
  _conditions.pop_back();
  SkipRestOfLine(in);
  if (_fatal) return;
  switch (SkipGroup(in, stringMode))
  {
  case GroupEnd::Else: Fail(PreprocUnmatchedElse); break;
  case GroupEnd::Endif: break;
  case GroupEnd::End: Fail(PreprocMissingEndif); break;
  }
}

void Preproc::DirectiveEndif(PreprocFileInput& in)
{
  // Comparing with the file's base keeps an "endif" in an included file from closing a condition
  // of its includer.
  if (_conditions.size() <= ConditionBase())
  {
    Fail(PreprocUnmatchedElse);
    return;
  }
  _conditions.pop_back();
  SkipRestOfLine(in);
}

Preproc::GroupEnd Preproc::SkipGroup(PreprocFileInput& in, bool& stringMode)
{
  // Read like any other text, but nothing is written except the line feeds, and conditionals are
  // not tracked: the first "else" or "endif" ends the group.
  bool lineStart = false;
  // lineStart begins false because the opening directive's line feed is still unread. Quotes flip
  // the caller's stringMode, so an unpaired one in dropped text still affects what follows the
  // group.
  while (!_fatal)
  {
    PreprocToken token;
    if (lineStart)
    {
      lineStart = false;
      FlushJoinedLineFeeds();
      SkipBlanks(in);
      token = in.NextToken();
      if (token.Is('#') && !stringMode)
      {
        PreprocToken word = in.NextToken();
        // An unknown directive is fatal even in dropped text; known ones other than "else" and
        // "endif" are passed over without effect.
        if (word.kind != PreprocTokenKind::Word)
        {
          in.UngetToken(std::move(word));
          Fail(PreprocUnknownDirective);
          break;
        }
        SkipRestOfLine(in);
        if (word.text == "else") return GroupEnd::Else;
        if (word.text == "endif") return GroupEnd::Endif;
        continue;
      }
    }
    else
    {
      token = in.NextToken();
    }

    if (token.IsEnd()) break;
    if (token.IsLineFeed())
    {
      Emit('\n');
      lineStart = true;
    }
    else if (token.Is('"')) stringMode = !stringMode;
    else if (stringMode) continue;
    else if (token.kind == PreprocTokenKind::LineComment) SkipLineComment(in);
    else if (token.kind == PreprocTokenKind::BlockComment) SkipBlockComment(in, true);
  }
  // Also reached after a fatal error; the callers' Fail then keeps the earlier code.
  return GroupEnd::End;
}
