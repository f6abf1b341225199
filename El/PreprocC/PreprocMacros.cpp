// Macro definitions and their expansion.
#include "Preproc.h"

#include "PreprocInput.h"

namespace
{
// Counts one level of nested expansion for the life of the object.
class DepthGuard
{
public:
  // Copying is deleted because a second object on the same counter would decrement it twice.
  explicit DepthGuard(int& depth) : _depth(depth) { ++_depth; }
  ~DepthGuard() { --_depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  int& _depth;
};

// Sends the preprocessor's output into another string for the life of the object.
class OutputRedirect
{
public:
  // The previous target is kept, so redirects can nest: an inner one hands the output back to the
  // enclosing string, not to the main output.
  OutputRedirect(std::string*& out, std::string& to) : _out(out), _saved(out) { _out = &to; }
  ~OutputRedirect() { _out = _saved; }
  OutputRedirect(const OutputRedirect&) = delete;
  OutputRedirect& operator=(const OutputRedirect&) = delete;

private:
  std::string*& _out;
  std::string* _saved;
};
} // namespace

Preproc::DefineSymb::DefineSymb(std::string name, bool hasParams, std::vector<MacroParam> params, std::string body)
  : _name(std::move(name)), _hasParams(hasParams), _params(std::move(params)),
    _body(std::make_shared<const std::string>(std::move(body)))
{
}

// Answers the parameter's own index, which FindArgument uses as a position in args, or -1 when the
// name is no parameter.
int Preproc::DefineSymb::FindParam(const std::string& name) const
{
  for (const MacroParam& param : _params)
  {
    if (param.GetName() == name) return param.GetIndex();
  }
  return -1;
}

// The result points into args, so it holds only while the table lives and args is unchanged. Null
// means the name is to be treated as an ordinary identifier.
const std::string* Preproc::MacTableList::MacTable::FindArgument(const std::string& name) const
{
  if (!macro) return nullptr;
  int index = macro->FindParam(name);
  if (index < 0 || size_t(index) >= args.size()) return nullptr;
  return &args[size_t(index)];
}

// Writes the expansion of one identifier to the current output. The built-in names are tested
// first, then parameters, then macros, so a parameter hides a macro of the same name.
void Preproc::ExpandIdent(const std::string& name, PreprocInput& in)
{
  if (name == "__FILE__")
  {
    Emit("\"" + CurrentName() + "\"");
    return;
  }
  if (name == "__LINE__")
  {
    Emit(std::to_string(CurrentLineFeeds()));
    return;
  }
  // Inside a macro body, the macro's parameters stand for their arguments.
  if (auto* body = dynamic_cast<PreprocTextInput*>(&in))
  {
    auto* table = static_cast<const MacTableList::MacTable*>(body->Context());
    if (const std::string* argument = table ? table->FindArgument(name) : nullptr)
    {
      // The argument was already expanded while it was read, so its text goes out without another
      // scan.
      Emit(*argument);
      return;
    }
  }

  auto found = _macros.find(name);
  // The name is copied as it stands when it is unknown, too deeply nested or already being
  // expanded. The last case ends recursion: with X defined as X+1, X gives X+1.
  if (found == _macros.end() || found->second->IsExpanding() || _expansionDepth >= _limits.maxExpansionDepth)
  {
    Emit(name);
    return;
  }
  DefineSymb& macro = *found->second;
  DepthGuard depth(_expansionDepth);
  std::vector<std::string> args;
  if (macro.HasParams() && !ReadArguments(in, macro, args)) return;
  ExpandBody(macro, std::move(args));
}

// Collects the arguments of a call, expanding them on the way. False means the call is abandoned
// and its body must not be expanded.
bool Preproc::ReadArguments(PreprocInput& in, const DefineSymb& macro, std::vector<std::string>& args)
{
  PreprocToken token = in.NextToken();
  // The parenthesis must follow the name directly, since a blank is a token of its own and fails
  // this test.
  if (!token.Is('('))
  {
    in.UngetToken(std::move(token));
    DropCall(PreprocTooFewArguments, macro);
    return false;
  }

  const bool fromBody = dynamic_cast<PreprocTextInput*>(&in) != nullptr;
  std::string current;
  bool closed = false;
  {
    // Nested expansions write into current too. Their commas arrive as text, not as tokens, so
    // with P defined as 1,2 the call F(P) has the single argument 1,2.
    OutputRedirect redirect(_out, current);
    int depth = 0;
    bool stringMode = false;
    bool atStart = true; // blanks before an argument are dropped
    while (!_fatal && !closed)
    {
      token = in.NextToken();
      if (token.IsEnd()) break;
      if (token.IsLineFeed())
      {
        // A call that spans lines: the line feed becomes a blank and is written out at the next
        // line start, so the line count stays.
        if (!fromBody) ++_joinedLineFeeds;
        if (!atStart) Emit(' ');
        continue;
      }
      // Leading blanks go but trailing ones stay: F( a , b ) gives "a " and "b ".
      if (atStart && token.IsBlank()) continue;
      atStart = false;

      if (stringMode)
      {
        if (token.Is('"')) stringMode = false;
        if (!token.Is(',')) EmitToken(token); // a comma inside quotes is left out
        continue;
      }
      if (token.Is('"'))
      {
        stringMode = true;
        Emit('"');
      }
      else if (token.Is('('))
      {
        ++depth;
        Emit('(');
      }
      else if (token.Is(')'))
      {
        // A closing parenthesis ends the call at depth 0 only. F((1,2),3) gives the two arguments
        // (12) and 3.
        if (depth == 0)
        {
          args.push_back(std::move(current));
          closed = true;
        }
        else
        {
          --depth;
          Emit(')');
        }
      }
      else if (token.Is(','))
      {
        // A comma inside nested parentheses is left out of the argument.
        if (depth == 0)
        {
          args.push_back(std::move(current));
          // The redirect points at this very string, so it is emptied and reused for the next
          // argument rather than replaced.
          current.clear();
          atStart = true;
        }
      }
      else if (token.kind == PreprocTokenKind::LineComment && !fromBody) SkipLineComment(in);
      else if (token.kind == PreprocTokenKind::BlockComment && !fromBody) SkipBlockComment(in, false);
      else if (token.kind == PreprocTokenKind::Ident) ExpandIdent(token.text, in);
      else if (token.Is('#') && fromBody) Stringify(in);
      else if (token.kind == PreprocTokenKind::HashHash && fromBody) continue;
      else EmitToken(token);
    }
  }
  // The redirect has ended here, so output goes to the caller's target again.
  if (_fatal) return false;
  if (!closed)
  {
    DropCall(PreprocEndInArguments, macro);
    return false;
  }
  // "F()" passes no argument to a macro without parameters and one empty argument otherwise.
  if (macro.GetParams().empty() && args.size() == 1 && args[0].empty()) args.clear();
  if (args.size() > macro.GetParams().size())
  {
    DropCall(PreprocTooManyArguments, macro);
    return false;
  }
  if (args.size() < macro.GetParams().size())
  {
    DropCall(PreprocTooFewArguments, macro);
    return false;
  }
  return true;
}

// Table and body text input live in this frame, and the input refers to the table, which is how
// ExpandIdent finds the arguments of the macro being expanded.
void Preproc::ExpandBody(DefineSymb& macro, std::vector<std::string> args)
{
  MacTableList::MacTable table;
  table.macro = &macro;
  table.args = std::move(args);
  _macTables.Push(table);
  // The mark is set after the arguments were read, so in F(F(1)) the inner call still expands.
  macro.BeginExpansion();

  PreprocTextInput body(macro.GetBodyText(), &table);
  bool stringMode = false;
  while (!_fatal)
  {
    PreprocToken token = body.NextToken();
    if (token.IsEnd()) break;
    if (token.Is('"'))
    {
      // Between quotes identifiers and # lose their meaning and are copied unchanged.
      stringMode = !stringMode;
      Emit('"');
    }
    else if (stringMode) EmitToken(token);
    else if (token.kind == PreprocTokenKind::Ident) ExpandIdent(token.text, body);
    else if (token.Is('#')) Stringify(body);
    else if (token.kind != PreprocTokenKind::HashHash) EmitToken(token);
  }

  // The loop has no early return, so the mark and the table are also removed after a fatal error.
  macro.EndExpansion();
  _macTables.Pop();
}

void Preproc::Stringify(PreprocInput& in)
{
  // '#' before an identifier puts the identifier's expansion in double quotes.
  PreprocToken token = in.NextToken();
  if (token.kind != PreprocTokenKind::Ident)
  {
    Emit('#');
    in.UngetToken(std::move(token));
    return;
  }
  std::string expansion;
  {
    // This scope must close before the quoted text is emitted, or that text would land in
    // expansion itself.
    OutputRedirect redirect(_out, expansion);
    ExpandIdent(token.text, in);
  }
  Emit("\"" + expansion + "\"");
}
