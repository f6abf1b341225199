// Error codes, their texts, the mapping of system errors and the diagnostic log.
#include "AppFrame.h"
#include "LSError.h"
#include "qstream_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>

// Code 11 is left out of the table because it has no entry of its own; the next test covers it.
TEST(LSErrorText, EveryCodeHasItsFixedText)
{
  const struct
  {
    int code;
    const char* text;
  } cases[] = {
      {0, "No error"},           {1, "No such file"},       {2, "Bad file (CRC, ...)"},
      {3, "Bad file structure"}, {4, "Unsupported format"}, {5, "Version is too new"},
      {6, "Version is too old"}, {7, "No such file"},       {8, "Access denied"},
      {9, "Disk error"},         {10, "No entry"},          {12, "Unknown error"},
  };
  // Code 12 has the same text as the fallback for codes without an entry. Only the empty log shows
  // that it was found in the table.
  CaptureLog log;
  for (const auto& c : cases) EXPECT_STREQ(GetErrorName(c.code), c.text) << c.code;
  EXPECT_TRUE(log.lines.empty());
}

// Takes the gap at 11, the first code past the end, a negative one and a large one. Each must give
// the fallback text and not read outside the table.
TEST(LSErrorText, CodesOutsideTheTableLogAndAnswerUnknown)
{
  for (int code : {11, 13, -1, 1000})
  {
    // A new log for each code, so the count of one line belongs to that code alone.
    CaptureLog log;
    EXPECT_STREQ(GetErrorName(code), "Unknown error") << code;
    ASSERT_EQ(log.lines.size(), 1u) << code;
    EXPECT_EQ(log.lines[0], "LSError\n");
  }
}

// The system codes are plain numbers, so the mapping is checked on each platform and not just on
// Windows. Code 3 counts as unknown although 2 means a missing file, and 0 is also answered with
// LSUnknownError, not with a success value.
TEST(LSErrorMapping, WindowsSystemCodes)
{
  const struct
  {
    unsigned long system;
    LSError mapped;
  } cases[] = {
      {2, LSFileNotFound},   {5, LSAccessDenied}, {19, LSAccessDenied}, {32, LSAccessDenied},
      {33, LSAccessDenied},  {65, LSAccessDenied}, {23, LSDiskError},   {29, LSDiskError},
      {30, LSDiskError},     {39, LSDiskFull},     {112, LSDiskFull},   {0, LSUnknownError},
      {3, LSUnknownError},   {87, LSUnknownError}, {0xFFFFFFFFul, LSUnknownError},
  };
  for (const auto& c : cases) EXPECT_EQ(LSErrorFromWindowsCode(c.system), c.mapped) << c.system;
}

// Four different errno values fold into LSAccessDenied, among them EISDIR, so opening a folder as
// a file reads as a refusal. EINVAL stands for the values without a counterpart.
TEST(LSErrorMapping, NearestErrno)
{
  const struct
  {
    int err;
    LSError mapped;
  } cases[] = {
      {ENOENT, LSFileNotFound}, {EACCES, LSAccessDenied}, {EPERM, LSAccessDenied}, {EROFS, LSAccessDenied},
      {EISDIR, LSAccessDenied}, {EIO, LSDiskError},       {ENOSPC, LSDiskFull},    {EINVAL, LSUnknownError},
  };
  for (const auto& c : cases) EXPECT_EQ(LSErrorFromErrno(c.err), c.mapped) << c.err;
}

namespace
{
// Passes variable arguments on as a va_list, the form FormatDiagnosticLine takes, so the tests can
// check the line without going through a log. The returned string is a copy made before the local
// buffer goes away.
std::string Format(const char* format, ...)
{
  // The longest line expected below needs 513 bytes: 511 characters, the line feed and the closing
  // zero.
  char line[AppFrameMaxText + 2];
  va_list args;
  va_start(args, format);
  FormatDiagnosticLine(line, format, args);
  va_end(args);
  return line;
}
} // namespace

// The cut applies to the text before the line feed is added, so a message of 2000 characters still
// ends its line. 511 is tested as the longest text that stays whole, and an empty message gives a
// lone line feed.
TEST(DiagnosticLog, LinesAreCutAt511CharactersPlusLineFeed)
{
  EXPECT_EQ(Format("x=%d", 5), "x=5\n");
  EXPECT_EQ(Format("%s", ""), "\n");
  std::string exact(511, 'a');
  EXPECT_EQ(Format("%s", exact.c_str()), exact + "\n");
  std::string longer(2000, 'b');
  EXPECT_EQ(Format("%s", longer.c_str()), std::string(511, 'b') + "\n");
}

// All three functions deliver the formatted text without a prefix for its kind, in the order of
// the calls and with one line feed each.
TEST(DiagnosticLog, EveryMessageKindReachesTheLog)
{
  CaptureLog log;
  LogF("plain %d", 1);
  ErrF("error %s", "two");
  WarningMessage("warning %c", '3');
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "plain 1\n");
  EXPECT_EQ(log.lines[1], "error two\n");
  EXPECT_EQ(log.lines[2], "warning 3\n");
}

// Both backslash and slash end a folder name, whatever the platform, because the paths come from
// the compiler that built the caller. The assertion line puts the text of the condition in single
// quotes after the same prefix.
TEST(DiagnosticLog, SourceLocationLinesNameTheFileWithoutFolders)
{
  CaptureLog log;
  LogAt("C:\\work\\El\\Bank.cpp", 42, "File %s not found", "a.bin");
  LogAt("/src/setup/Preproc.cpp", 7, "Unknown directive");
  LogAssertFailed("dir/Stringtable.cpp", 310, "index < count");
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[0], "Bank.cpp(42) : File a.bin not found\n");
  EXPECT_EQ(log.lines[1], "Preproc.cpp(7) : Unknown directive\n");
  EXPECT_EQ(log.lines[2], "Stringtable.cpp(310) : Assertion failed 'index < count'\n");
}

// Nothing is captured here: the calls must simply return. The first check stops the test if an
// earlier one left another object installed, since LogF would then not reach the default.
TEST(DiagnosticLog, DefaultObjectAcceptsLongAndEmptyMessages)
{
  // The default writes to the debugger output (Windows) or stderr; it must cope with any length.
  ASSERT_EQ(CurrentAppFrameFunctions, DefaultAppFrameFunctions());
  std::string longer(3000, 'z');
  LogF("%s", longer.c_str());
  LogF("%s", "");
  EXPECT_EQ(DefaultAppFrameFunctions()->ProgressStart(10), 0);
  EXPECT_TRUE(DefaultAppFrameFunctions()->ProgressRefresh());
}

#ifdef _WIN32
#include <windows.h>

namespace
{
// The debugger output reaches a debugger as a "print" exception; a vectored handler sees it
// first, which lets the test read what the default object wrote.
std::vector<std::wstring>* gPrinted = nullptr;

// For a print exception the first parameter is the text length including the closing zero and the
// second is the address of the text. Answering with EXCEPTION_CONTINUE_EXECUTION marks the print
// as handled, so the logging call returns normally; exceptions of other kinds go on to the next
// handler.
LONG CALLBACK CatchDebugPrint(EXCEPTION_POINTERS* info)
{
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  // The count is checked before the parameters are read, because other exceptions pass through
  // here too and may carry none.
  if (!gPrinted || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  size_t length = size_t(record->ExceptionInformation[0]);
  if (record->ExceptionCode == 0x4001000A) // wide print
  {
    const wchar_t* text = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
    // Leaves out the closing zero. The test for 0 keeps the unsigned subtraction from wrapping to
    // a huge length.
    gPrinted->emplace_back(text, length ? length - 1 : 0);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (record->ExceptionCode == 0x40010006) // narrow print
  {
    const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    // Some systems pass the text on in the ANSI code page: convert it back for comparing.
    int n = length > 1 ? int(length - 1) : 0;
    std::wstring wide(size_t(n), L'\0');
    // The buffer has one wide character for each byte, enough because the conversion never yields
    // more than that; the result is then cut to the count really written. With n at 0 the call is
    // skipped, as MultiByteToWideChar rejects a zero length.
    if (n) wide.resize(size_t(MultiByteToWideChar(CP_ACP, 0, text, n, &wide[0], n)));
    gPrinted->push_back(wide);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}
} // namespace

TEST(DiagnosticLog, WindowsDefaultWritesEachLineToTheDebuggerOutput)
{
  std::vector<std::wstring> printed;
  // Set before the handler is added and cleared after it is removed, so the handler does not see a
  // pointer to a vector that is gone. The checks come later still, so that nothing they print is
  // gathered.
  gPrinted = &printed;
  PVOID handler = AddVectoredExceptionHandler(1, CatchDebugPrint);
  LogF("Bank %s(%d)", "data.bin", 3);
  std::string longer(700, 'q');
  LogF("%s", longer.c_str());
  // Byte E9 is é in code page 1252. Under another code page it may mean something else, so the
  // step and its check are left out there.
  bool western = GetACP() == 1252;
  if (western) LogF("caf\xE9");
  RemoveVectoredExceptionHandler(handler);
  gPrinted = nullptr;
  ASSERT_GE(printed.size(), 2u);
  EXPECT_EQ(printed[0], L"Bank data.bin(3)\n");
  EXPECT_NE(std::find(printed.begin(), printed.end(), std::wstring(511, L'q') + L"\n"), printed.end());
  // Converted from the ANSI code page.
  if (western)
  {
    EXPECT_EQ(printed.back(), L"caf\u00e9\n");
  }
}
#endif
