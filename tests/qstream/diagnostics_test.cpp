// Error codes, their texts, the mapping of system errors and the diagnostic log.
#include "AppFrame.h"
#include "LSError.h"
#include "qstream_test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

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
  CaptureLog log;
  for (const auto& c : cases) EXPECT_STREQ(GetErrorName(c.code), c.text) << c.code;
  EXPECT_TRUE(log.lines.empty());
}

TEST(LSErrorText, CodesOutsideTheTableLogAndAnswerUnknown)
{
  for (int code : {11, 13, -1, 1000})
  {
    CaptureLog log;
    EXPECT_STREQ(GetErrorName(code), "Unknown error") << code;
    ASSERT_EQ(log.lines.size(), 1u) << code;
    EXPECT_EQ(log.lines[0], "LSError\n");
  }
}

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
std::string Format(const char* format, ...)
{
  char line[AppFrameMaxText + 2];
  va_list args;
  va_start(args, format);
  FormatDiagnosticLine(line, format, args);
  va_end(args);
  return line;
}
} // namespace

TEST(DiagnosticLog, LinesAreCutAt511CharactersPlusLineFeed)
{
  EXPECT_EQ(Format("x=%d", 5), "x=5\n");
  EXPECT_EQ(Format("%s", ""), "\n");
  std::string exact(511, 'a');
  EXPECT_EQ(Format("%s", exact.c_str()), exact + "\n");
  std::string longer(2000, 'b');
  EXPECT_EQ(Format("%s", longer.c_str()), std::string(511, 'b') + "\n");
}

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
