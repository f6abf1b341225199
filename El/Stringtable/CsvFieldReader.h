// Reads the fields of comma-separated text one at a time. Lines may end with CR, LF or CR LF.
#pragma once

#include <cstddef>
#include <string>

// A field keeps at most this many characters; the rest of the same field is dropped.
constexpr size_t kMaxCsvFieldLength = 4095;

class CsvFieldReader
{
public:
  CsvFieldReader(const char* text, size_t size) : _pos(text), _end(text + size) {}

  bool AtEnd() const { return _pos >= _end; }

  // The next field of the current line. Leading blanks are skipped; at a line end the field is
  // empty and the line end stays for SkipLine. A quoted field runs to the next lone double quote
  // (a doubled one stands for one quote) and may span lines; what follows it up to the next ',' is
  // dropped. The ',' after a field is consumed, a line end is not.
  std::string ReadField();

  // Consumes everything through the first CR or LF (and a LF right after that CR).
  void SkipLine();

private:
  static bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

  const char* _pos;
  const char* _end;
};
