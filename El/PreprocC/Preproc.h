// The text preprocessor: a C-style pass over 8-bit text that removes comments, joins continued
// lines, expands macros, includes other files and keeps or drops conditional groups.
//
// Preproc holds the lexer, the macro table and the directive logic; it reads files through the
// OpenFile/CloseFile hooks that a derived class supplies (FilePreprocessor). The output keeps the
// input's line count: comments, continued lines, directives and dropped groups leave their line
// feeds behind.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QIStream;
class PreprocInput;
class PreprocFileInput;
struct PreprocToken;

// Error codes of a run. Codes 8 to 10 drop the macro call and let the run go on; all others end it
// with failure.
enum PreprocError
{
  PreprocOK = 0,
  PreprocCannotOpen = 1,          // a file to be read or included cannot be opened
  PreprocBadInclude = 2,          // "include" not followed by a quoted or bracketed name
  PreprocBadParameterList = 4,    // parameter list of "define" not closed by ')'
  PreprocUnmatchedElse = 6,       // "else" or "endif" without an open "ifdef" / "ifndef"
  PreprocUnknownDirective = 7,
  PreprocEndInArguments = 8,      // end of input inside the arguments of a macro call
  PreprocTooManyArguments = 9,
  PreprocTooFewArguments = 10,    // also: a macro with parameters used without '('
  PreprocMissingName = 11,        // "ifdef", "ifndef", "undef" or "define" without a name
  PreprocMissingEndif = 12,
  PreprocOutputTooLarge = 13,     // the output passed PreprocLimits::maxOutput
};

inline bool IsFatalPreprocError(int code) { return code != PreprocOK && (code < 8 || code > 10); }

// Bounds that keep hostile input from exhausting memory or the stack.
struct PreprocLimits
{
  size_t maxOutput = size_t(64) << 20; // bytes produced in all, macro arguments included
  int maxIncludeDepth = 32;
  int maxExpansionDepth = 100;         // nested macro calls; deeper names are copied unchanged
};

class Preproc
{
public:
  // A parameter of a macro: its name and its position in the list (from 0).
  class MacroParam
  {
  public:
    MacroParam(std::string name, int index) : _name(std::move(name)), _index(index) {}
    const std::string& GetName() const { return _name; }
    int GetIndex() const { return _index; }

  private:
    std::string _name;
    int _index;
  };

  // A macro: name (case-sensitive), optional parameters, body, and the number of its expansions
  // in progress (a macro is not expanded again inside its own expansion).
  class DefineSymb
  {
  public:
    DefineSymb(std::string name, bool hasParams, std::vector<MacroParam> params, std::string body);

    const std::string& GetName() const { return _name; }
    bool HasParams() const { return _hasParams; }
    const std::vector<MacroParam>& GetParams() const { return _params; }
    const std::string& GetBody() const { return *_body; }
    const std::shared_ptr<const std::string>& GetBodyText() const { return _body; }
    // Index of the parameter called name, or -1.
    int FindParam(const std::string& name) const;

    bool IsExpanding() const { return _expanding > 0; }
    void BeginExpansion() { ++_expanding; }
    void EndExpansion() { --_expanding; }

  private:
    std::string _name;
    bool _hasParams;
    std::vector<MacroParam> _params;
    std::shared_ptr<const std::string> _body;
    int _expanding = 0;
  };

  // The argument tables of the macro calls in progress, innermost first.
  class MacTableList
  {
  public:
    struct MacTable
    {
      const DefineSymb* macro = nullptr;
      std::vector<std::string> args;
      MacTable* outer = nullptr;

      // The argument passed for the parameter called name, or nullptr.
      const std::string* FindArgument(const std::string& name) const;
    };

    void Push(MacTable& table)
    {
      table.outer = _innermost;
      _innermost = &table;
    }
    void Pop() { _innermost = _innermost->outer; }
    const MacTable* Innermost() const { return _innermost; }

  private:
    MacTable* _innermost = nullptr;
  };

  Preproc();
  virtual ~Preproc();
  Preproc(const Preproc&) = delete;
  Preproc& operator=(const Preproc&) = delete;

  // A macro without parameters, defined before the run (a new definition replaces an old one).
  void Define(const std::string& name, const std::string& body);
  const DefineSymb* FindMacro(const std::string& name) const;
  // Writes '#line N "path"' lines when a file is entered and when the run returns to its includer.
  void SetLineMarkers(bool on) { _lineMarkers = on; }
  void SetLimits(const PreprocLimits& limits) { _limits = limits; }

  // Preprocesses the file `fileName` (opened through OpenFile), appending the text to out.
  // False when the run ended with a fatal error (see GetError); out then holds what was produced
  // up to it.
  bool Process(const std::string& fileName, std::string& out);

  // The last error met (0 when none); after a successful run only codes 8 to 10 can remain.
  int GetError() const { return _error; }
  // Where the fatal error was met: whether a file was open then, its path and its line (from 1).
  bool ErrorHasSource() const { return _errorHasSource; }
  const std::string& GetErrorSource() const { return _errorSource; }
  int GetErrorLine() const { return _errorLine; }

protected:
  // Resolves `name` (as written in an include directive, or the top-level name) against the file
  // being read (CurrentPath) and opens it. Answers the stream and sets `path`, or nullptr.
  virtual std::unique_ptr<QIStream> OpenFile(const std::string& name, std::string& path) = 0;
  // Called when a file opened by OpenFile has been read to its end or the run stops.
  virtual void CloseFile(const std::string& path);
  // Path of the file being read; empty before the top-level file is open.
  std::string CurrentPath() const;

private:
  struct OpenFileRecord;
  enum class GroupEnd { Else, Endif, End };

  // Files.
  std::string CurrentName() const; // as written in the include directive
  int CurrentLineFeeds() const;    // line feeds read so far in the current file
  void IncludeFile(const std::string& name);
  void ProcessFile(PreprocFileInput& in);
  void WriteLineMarker(int line, const std::string& path);

  // Directives; each consumes its line up to, not including, the line feed.
  void Directive(PreprocFileInput& in, bool& stringMode);
  void DirectiveInclude(PreprocFileInput& in);
  void DirectiveDefine(PreprocFileInput& in);
  bool ReadParams(PreprocFileInput& in, std::vector<MacroParam>& params);
  std::string ReadDefineBody(PreprocFileInput& in);
  std::string ReadMacroName(PreprocFileInput& in);
  void DirectiveIf(PreprocFileInput& in, bool& stringMode, bool wantDefined);
  void DirectiveElse(PreprocFileInput& in, bool& stringMode);
  void DirectiveEndif(PreprocFileInput& in);
  GroupEnd SkipGroup(PreprocFileInput& in, bool& stringMode);
  size_t ConditionBase() const;

  // Macros.
  void ExpandIdent(const std::string& name, PreprocInput& in);
  bool ReadArguments(PreprocInput& in, const DefineSymb& macro, std::vector<std::string>& args);
  void ExpandBody(DefineSymb& macro, std::vector<std::string> args);
  void Stringify(PreprocInput& in);

  // Lexing helpers.
  void SkipBlanks(PreprocInput& in);
  void SkipLineComment(PreprocInput& in);
  // Line feeds inside the comment are written out, or kept for the next line start.
  void SkipBlockComment(PreprocInput& in, bool writeLineFeeds);
  void SkipRestOfLine(PreprocInput& in);

  // Output.
  void Emit(const char* text, size_t size);
  void Emit(const std::string& text) { Emit(text.data(), text.size()); }
  void Emit(char c) { Emit(&c, 1); }
  void EmitToken(const PreprocToken& token);
  void FlushJoinedLineFeeds();

  // Errors.
  void Fail(int code);
  void DropCall(int code, const DefineSymb& macro);

  std::map<std::string, std::unique_ptr<DefineSymb>> _macros;
  MacTableList _macTables;
  std::vector<OpenFileRecord> _files;
  std::vector<bool> _conditions; // one per open "ifdef"/"ifndef"; true once in its "else" group
  std::string* _out = nullptr;
  size_t _produced = 0;
  int _joinedLineFeeds = 0; // line feeds owed to the output, written at the next line start
  int _expansionDepth = 0;
  bool _lineMarkers = false;
  PreprocLimits _limits;

  int _error = PreprocOK;
  bool _fatal = false;
  bool _errorHasSource = false;
  std::string _errorSource;
  int _errorLine = 0;
};
