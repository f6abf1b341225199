// What the preprocessor reads from: a file (carriage returns dropped, continued lines joined,
// line feeds counted) or a text held in memory (a macro body). Both hand out characters and
// tokens with one character and one token of push-back.
#pragma once

#include "PreprocToken.h"
#include "QIStream.h"

#include <memory>
#include <string>

class PreprocInput
{
public:
  virtual ~PreprocInput() = default;

  // The next character (0..255) or -1 at the end.
  int GetChar();
  // Gives back the character just read (not -1).
  void UngetChar(int c);
  PreprocToken NextToken();
  // Gives back the token just read (not End).
  void UngetToken(PreprocToken token);

  // Line feeds consumed so far, including those swallowed by continued lines.
  int LineFeeds() const { return _lineFeeds; }

protected:
  // The next character of the source itself, or -1.
  virtual int ReadChar() = 0;
  int _lineFeeds = 0;

private:
  PreprocToken LexToken();

  int _pushedChar = -1;
  bool _hasPushedToken = false;
  PreprocToken _pushedToken;
};

// A file's text, delivered as UTF-8 whatever its byte-order mark.
class PreprocFileInput : public PreprocInput
{
public:
  // `joinedLineFeeds` counts the line feeds swallowed by continued lines, for the owner to write
  // out at the start of the next line.
  PreprocFileInput(std::unique_ptr<QIStream> file, int& joinedLineFeeds);

protected:
  int ReadChar() override;

private:
  int RawChar(); // without carriage returns

  std::unique_ptr<QIStream> _file;
  QIStreamDataSource _converted;
  QIStream* _text;
  int& _joinedLineFeeds;
  int _pushedRaw = -1;
};

// A text in memory; `context` is whatever the owner ties to it (the argument table of the macro
// whose body this is).
class PreprocTextInput : public PreprocInput
{
public:
  PreprocTextInput(std::shared_ptr<const std::string> text, const void* context)
    : _text(std::move(text)), _context(context)
  {
  }
  const void* Context() const { return _context; }

protected:
  int ReadChar() override
  {
    if (_pos >= _text->size()) return -1;
    return static_cast<unsigned char>((*_text)[_pos++]);
  }

private:
  std::shared_ptr<const std::string> _text;
  size_t _pos = 0;
  const void* _context;
};
