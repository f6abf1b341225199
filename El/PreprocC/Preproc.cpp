// The main loop, files, output and errors of the preprocessor.
#include "Preproc.h"

#include "AppFrame.h"
#include "PreprocInput.h"

struct Preproc::OpenFileRecord
{
  std::unique_ptr<PreprocFileInput> input;
  std::string path; // as resolved and opened
  std::string name; // as written (what __FILE__ gives)
  // Number of conditions open when the file was entered; directives in this file can close only
  // those above it.
  size_t conditionBase = 0;
};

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
  // The macro table is not reset: names given to Define before the run must stay, and so do those
  // left by an earlier run on this object.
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
  // When the last line is a continued one, no further line start follows to write the owed line
  // feeds.
  if (!_fatal) FlushJoinedLineFeeds();
  _out = nullptr;
  return !_fatal;
}

void Preproc::IncludeFile(const std::string& name)
{
  // Counts the files already open, the top-level one included: with a limit of 32, the 33rd fails.
  // This also ends a file that keeps including itself.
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
  // The reference survives nested includes: growing _files moves the records, but the input itself
  // stays put behind its unique_ptr.
  ProcessFile(*_files.back().input);
  // Checked before the record is popped, so that Fail can still name this file and its line.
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

// A directive is recognised only as the first token of a line and outside quotes; a '#' elsewhere
// is copied. Each '"' flips stringMode, in which comment marks and macro names are plain text, so
// "a//b" comes through whole. A line feed doesn't end the mode.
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
        // lineStart is already false, so the line feed left by the directive is read as an
        // ordinary token and written.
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

size_t Preproc::ConditionBase() const { return _files.empty() ? 0 : _files.back().conditionBase; }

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
      // Put back so that the caller sees the line end and writes it.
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

// Reads whole tokens so that a block comment is skipped as a unit. If it spans lines, the rest of
// the line on which it closes is skipped too.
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
  // Compares against the room left because _produced + size could wrap. With a limit of 10 and 8
  // produced, 3 more bytes fail and none of them is written.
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

// The first fatal error wins; later calls, such as those made while the callers unwind, change
// nothing.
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

// Records the code without setting _fatal, so Process can still answer true with this error left
// in GetError.
void Preproc::DropCall(int code, const DefineSymb& macro)
{
  if (_fatal) return;
  _error = code;
  const std::string source = CurrentPath();
  const int line = CurrentLineFeeds() + 1;
  LogF("Macro call %s dropped - error %d (source %s, line %d).", macro.GetName().c_str(), code, source.c_str(), line);
}
