// The main loop, files and directives of the preprocessor.
#include "Preproc.h"

#include "AppFrame.h"
#include "PreprocInput.h"

struct Preproc::OpenFileRecord
{
  std::unique_ptr<PreprocFileInput> input;
  std::string path; // as resolved and opened
  std::string name; // as written (what __FILE__ gives)
  size_t conditionBase = 0;
};

namespace
{
constexpr size_t kMaxIncludeNameLength = 127;
}

Preproc::Preproc() = default;
Preproc::~Preproc() = default;

void Preproc::CloseFile(const std::string&) {}

std::string Preproc::CurrentPath() const { return _files.empty() ? std::string() : _files.back().path; }

std::string Preproc::CurrentName() const { return _files.empty() ? std::string() : _files.back().name; }

int Preproc::CurrentLineFeeds() const { return _files.empty() ? 0 : _files.back().input->LineFeeds(); }

void Preproc::Define(const std::string& name, const std::string& body)
{
  _macros[name] = std::make_unique<DefineSymb>(name, false, std::vector<MacroParam>(), body);
}

const Preproc::DefineSymb* Preproc::FindMacro(const std::string& name) const
{
  auto it = _macros.find(name);
  return it == _macros.end() ? nullptr : it->second.get();
}

bool Preproc::Process(const std::string& fileName, std::string& out)
{
  _out = &out;
  _produced = 0;
  _joinedLineFeeds = 0;
  _conditions.clear();
  _error = PreprocOK;
  _fatal = false;
  _errorHasSource = false;
  _errorSource.clear();
  _errorLine = 0;

  IncludeFile(fileName);
  if (!_fatal) FlushJoinedLineFeeds();
  _out = nullptr;
  return !_fatal;
}

void Preproc::IncludeFile(const std::string& name)
{
  if (int(_files.size()) >= _limits.maxIncludeDepth)
  {
    LogF("Include file %s nested too deeply.", name.c_str());
    Fail(PreprocCannotOpen);
    return;
  }
  std::string path;
  std::unique_ptr<QIStream> stream = OpenFile(name, path);
  if (!stream)
  {
    LogF("Cannot include file %s", name.c_str());
    Fail(PreprocCannotOpen);
    return;
  }

  OpenFileRecord record;
  record.input = std::make_unique<PreprocFileInput>(std::move(stream), _joinedLineFeeds);
  record.path = path;
  record.name = name;
  record.conditionBase = _conditions.size();
  _files.push_back(std::move(record));

  if (_lineMarkers) WriteLineMarker(1, path);
  ProcessFile(*_files.back().input);
  if (!_fatal && _conditions.size() > _files.back().conditionBase) Fail(PreprocMissingEndif);

  _conditions.resize(_files.back().conditionBase);
  _files.pop_back();
  CloseFile(path);
  if (_lineMarkers && !_fatal && !_files.empty())
  {
    WriteLineMarker(_files.back().input->LineFeeds() + 1, _files.back().path);
  }
}

void Preproc::WriteLineMarker(int line, const std::string& path)
{
  Emit("#line " + std::to_string(line) + " \"" + path + "\"\n");
}

void Preproc::ProcessFile(PreprocFileInput& in)
{
  bool stringMode = false;
  bool lineStart = true;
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
        Directive(in, stringMode);
        continue;
      }
    }
    else
    {
      token = in.NextToken();
    }

    if (token.IsEnd()) return;
    if (token.IsLineFeed())
    {
      Emit('\n');
      lineStart = true;
    }
    else if (token.Is('"'))
    {
      stringMode = !stringMode;
      Emit('"');
    }
    else if (stringMode)
    {
      EmitToken(token);
    }
    else if (token.kind == PreprocTokenKind::LineComment)
    {
      SkipLineComment(in);
    }
    else if (token.kind == PreprocTokenKind::BlockComment)
    {
      SkipBlockComment(in, true);
    }
    else if (token.kind == PreprocTokenKind::Ident)
    {
      ExpandIdent(token.text, in);
    }
    else
    {
      EmitToken(token);
    }
  }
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
    if (c < 0 || c == '\n' || name.size() >= kMaxIncludeNameLength)
    {
      in.UngetChar(c);
      Fail(PreprocBadInclude);
      return;
    }
    name += char(c);
  }
  SkipRestOfLine(in);
  if (!_fatal) IncludeFile(name);
}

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
  _macros[name] = std::make_unique<DefineSymb>(name, hasParams, std::move(params), std::move(body));
}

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

size_t Preproc::ConditionBase() const { return _files.empty() ? 0 : _files.back().conditionBase; }

void Preproc::DirectiveIf(PreprocFileInput& in, bool& stringMode, bool wantDefined)
{
  std::string name = ReadMacroName(in);
  if (name.empty()) return;
  SkipRestOfLine(in);
  if (_fatal) return;

  if ((FindMacro(name) != nullptr) == wantDefined)
  {
    _conditions.push_back(false);
    return;
  }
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
  return GroupEnd::End;
}

void Preproc::SkipBlanks(PreprocInput& in)
{
  for (;;)
  {
    int c = in.GetChar();
    if (c < 0) return;
    if (c > 32 || c == '\n')
    {
      in.UngetChar(c);
      return;
    }
  }
}

void Preproc::SkipLineComment(PreprocInput& in)
{
  for (;;)
  {
    int c = in.GetChar();
    if (c < 0) return;
    if (c == '\n')
    {
      in.UngetChar(c);
      return;
    }
  }
}

void Preproc::SkipBlockComment(PreprocInput& in, bool writeLineFeeds)
{
  int previous = 0;
  for (;;)
  {
    int c = in.GetChar();
    if (c < 0) return;
    if (c == '\n')
    {
      if (writeLineFeeds) Emit('\n');
      else ++_joinedLineFeeds;
    }
    if (previous == '*' && c == '/') return;
    previous = c;
  }
}

void Preproc::SkipRestOfLine(PreprocInput& in)
{
  while (!_fatal)
  {
    PreprocToken token = in.NextToken();
    if (token.IsEnd()) return;
    if (token.IsLineFeed())
    {
      in.UngetToken(std::move(token));
      return;
    }
    if (token.kind == PreprocTokenKind::LineComment) SkipLineComment(in);
    else if (token.kind == PreprocTokenKind::BlockComment) SkipBlockComment(in, true);
  }
}

void Preproc::Emit(const char* text, size_t size)
{
  if (_fatal || !_out) return;
  if (size > _limits.maxOutput - _produced)
  {
    Fail(PreprocOutputTooLarge);
    return;
  }
  _produced += size;
  _out->append(text, size);
}

void Preproc::EmitToken(const PreprocToken& token)
{
  if (token.kind == PreprocTokenKind::Char) Emit(token.ch);
  else
  {
    std::string text;
    token.AppendTo(text);
    Emit(text);
  }
}

void Preproc::FlushJoinedLineFeeds()
{
  while (_joinedLineFeeds > 0 && !_fatal)
  {
    --_joinedLineFeeds;
    Emit('\n');
  }
}

void Preproc::Fail(int code)
{
  if (_fatal) return;
  _fatal = true;
  _error = code;
  _errorHasSource = !_files.empty();
  if (_errorHasSource)
  {
    _errorSource = _files.back().path;
    _errorLine = _files.back().input->LineFeeds() + 1;
  }
}

void Preproc::DropCall(int code, const DefineSymb& macro)
{
  if (_fatal) return;
  _error = code;
  const std::string source = CurrentPath();
  const int line = CurrentLineFeeds() + 1;
  LogF("Macro call %s dropped - error %d (source %s, line %d).", macro.GetName().c_str(), code, source.c_str(), line);
}
