/*
 * Builds a command line whose quotes keep a program path with blanks in one piece.
 */
#include "process_start.h"

std::wstring QuotedCommandLine(const std::wstring& program, const std::wstring& arguments) {
  std::wstring line = L"\"" + program + L"\"";
  if (!arguments.empty()) line += L" " + arguments;
  return line;
}
