/*
 * Turns printf-style messages into bounded single lines and passes them to a replaceable log
 * object. The free functions pack their arguments and call the current object, whose default
 * methods format on the stack and end in the virtual WriteLine. A replacement can therefore
 * override one kind of message or just the output of finished lines.
 */
#include "AppFrame.h"

#include <cstdio>
#include <cstring>

void FormatDiagnosticLine(char* out, const char* format, va_list args)
{
  // vsnprintf cuts at AppFrameMaxText characters and always terminates.
  int n = std::vsnprintf(out, AppFrameMaxText + 1, format, args);
  // vsnprintf answers the length the full text would have had. For 600 characters len becomes 511,
  // the line feed goes to index 511 and the terminator to 512, hence the 513 bytes required of
  // out.
  size_t len = n < 0 ? 0 : (n > AppFrameMaxText ? AppFrameMaxText : size_t(n));
  // A formatting error leaves a line holding just the line feed.
  if (n < 0) out[0] = 0;
  out[len] = '\n';
  out[len + 1] = 0;
}

void AppFrameFunctions::WriteFormatted(const char* format, va_list args)
{
  char line[AppFrameMaxText + 2];
  FormatDiagnosticLine(line, format, args);
  // The line lives on this stack frame, so an override that keeps it must copy it.
  WriteLine(line);
}

// Every message kind ends in the same log.
void AppFrameFunctions::LogF(const char* format, va_list args)
{
  WriteFormatted(format, args);
}
void AppFrameFunctions::LstF(const char* format, va_list args)
{
  WriteFormatted(format, args);
}
void AppFrameFunctions::ErrF(const char* format, va_list args)
{
  WriteFormatted(format, args);
}
void AppFrameFunctions::ErrorMessage(const char* format, va_list args)
{
  WriteFormatted(format, args);
}
void AppFrameFunctions::ErrorMessageLevel(int, const char* format, va_list args)
{
  WriteFormatted(format, args);
}
void AppFrameFunctions::WarningMessage(const char* format, va_list args)
{
  WriteFormatted(format, args);
}
void AppFrameFunctions::WarningMessageLevel(int, const char* format, va_list args)
{
  WriteFormatted(format, args);
}

void AppFrameFunctions::ShowMessage(int, const char*) {}
void AppFrameFunctions::DiagMessage(int&, int, int, const char*) {}
int AppFrameFunctions::ProgressStart(int) { return 0; }
void AppFrameFunctions::ProgressAdvance(int) {}
void AppFrameFunctions::ProgressEnd(int) {}
bool AppFrameFunctions::ProgressRefresh() { return true; }
bool AppFrameFunctions::IsMainThread() const { return true; }
const char* AppFrameFunctions::GetAppCommandLine() const { return nullptr; }

namespace
{
// Constant-initialised, so diagnostics work even from other files' static constructors.
AppFrameFunctions gDefaultAppFrame;
} // namespace

AppFrameFunctions* DefaultAppFrameFunctions()
{
  return &gDefaultAppFrame;
}

AppFrameFunctions* CurrentAppFrameFunctions = &gDefaultAppFrame;

void LogF(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  CurrentAppFrameFunctions->LogF(format, args);
  va_end(args);
}

void ErrF(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  CurrentAppFrameFunctions->ErrF(format, args);
  va_end(args);
}

void WarningMessage(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  CurrentAppFrameFunctions->WarningMessage(format, args);
  va_end(args);
}

// Diagnostics name the source file without its folders.
static const char* BaseName(const char* path)
{
  // A null path gives an empty name. Both kinds of slash count, so El/QStream/AppFrame.cpp becomes
  // AppFrame.cpp.
  const char* base = path ? path : "";
  for (const char* p = base; *p; ++p)
    if (*p == '/' || *p == '\\') base = p + 1;
  return base;
}

void LogAt(const char* file, int line, const char* format, ...)
{
  char message[AppFrameMaxText + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // The finished message is passed as an argument, so percent signs in it are not interpreted
  // again. LogF's limit covers the file and line prefix as well.
  LogF("%s(%d) : %s", BaseName(file), line, message);
}

void LogAssertFailed(const char* file, int line, const char* expression)
{
  LogF("%s(%d) : Assertion failed '%s'", BaseName(file), line, expression);
}
