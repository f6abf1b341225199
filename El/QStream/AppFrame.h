// The diagnostic log: one replaceable object that receives the library's diagnostics.
#pragma once

#include <cstdarg>

// Longest diagnostic text before the line feed; longer messages are cut.
constexpr int AppFrameMaxText = 511;

class AppFrameFunctions
{
public:
  virtual ~AppFrameFunctions() = default;

  // Formatted messages. The default cuts each to AppFrameMaxText characters, appends a line feed
  // and hands the line to WriteLine.
  virtual void LogF(const char* format, va_list args);
  virtual void LstF(const char* format, va_list args);
  virtual void ErrF(const char* format, va_list args);
  virtual void ErrorMessage(const char* format, va_list args);
  virtual void ErrorMessageLevel(int level, const char* format, va_list args);
  virtual void WarningMessage(const char* format, va_list args);
  virtual void WarningMessageLevel(int level, const char* format, va_list args);

  // On-screen and progress hooks; the library's users here have no screen to show them on.
  virtual void ShowMessage(int timeMs, const char* text);
  virtual void DiagMessage(int& handle, int id, int timeMs, const char* text);
  virtual int ProgressStart(int total);
  virtual void ProgressAdvance(int amount);
  virtual void ProgressEnd(int handle);
  virtual bool ProgressRefresh();
  virtual bool IsMainThread() const;
  virtual const char* GetAppCommandLine() const;

protected:
  // One finished line (text plus line feed). The default writes it to the debugger output on
  // Windows (converted from the ANSI code page to UTF-16) and to stderr elsewhere.
  virtual void WriteLine(const char* line);
  // Formats one message into a line and hands it to WriteLine.
  void WriteFormatted(const char* format, va_list args);
};

// The diagnostic object in use; never null. Points at the default object unless replaced.
extern AppFrameFunctions* CurrentAppFrameFunctions;
AppFrameFunctions* DefaultAppFrameFunctions();

// Formats printf-style into at most AppFrameMaxText characters (cut, never overflowing) and
// appends a line feed. `out` must hold AppFrameMaxText + 2 bytes.
void FormatDiagnosticLine(char* out, const char* format, va_list args);

#if defined(__GNUC__)
#define APPFRAME_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define APPFRAME_PRINTF(f, a)
#endif

// Shorthands that go to the current object.
void LogF(const char* format, ...) APPFRAME_PRINTF(1, 2);
void ErrF(const char* format, ...) APPFRAME_PRINTF(1, 2);
void WarningMessage(const char* format, ...) APPFRAME_PRINTF(1, 2);
// "file(line) : message" through LogF; the file is named without its folders.
void LogAt(const char* file, int line, const char* format, ...) APPFRAME_PRINTF(3, 4);
// "file(line) : Assertion failed 'expression'" through LogF.
void LogAssertFailed(const char* file, int line, const char* expression);

#define LOG_HERE(...) LogAt(__FILE__, __LINE__, __VA_ARGS__)
// Logs a failed condition and carries on; diagnostics never stop the program.
#define DIAG_ASSERT(expr) ((expr) ? (void)0 : LogAssertFailed(__FILE__, __LINE__, #expr))
