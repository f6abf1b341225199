// Output streams: the 64 KiB write buffer, seeking, errors, memory growth and file copies.
#include "FileServer.h"
#include "QIStream.h"
#include "QOStream.h"
#include "qstream_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
using Writes = std::vector<std::pair<QFileSize, size_t>>;

// Makes a file read-only the way the platform does; false when that does not keep this process
// from writing it (root on POSIX, the administrator under wine), checked without truncating.
bool MakeReadOnly(const std::string& path)
{
#ifdef _WIN32
  if (!SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) return false;
  HANDLE probe = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return true;
  CloseHandle(probe);
  return false;
#else
  if (chmod(path.c_str(), 0444) != 0) return false;
  // Opened without O_TRUNC, so a probe that succeeds leaves the contents as they were.
  int probe = open(path.c_str(), O_WRONLY);
  if (probe < 0) return true;
  close(probe);
  return false;
#endif
}
} // namespace

TEST(OutputFileStream, Writing70000BytesFlushesOneFullBufferThenTheRestAtClose)
{
  TempFolder temp;
  std::string path = temp.Path("big.bin");
  const std::string bytes = PatternBytes(70000);
  RecordingFileServer server;
  // Declared after the server and before the stream. Destruction runs in reverse, so the stream
  // can still close through the server, and the temporary folder, declared first, goes last.
  ScopedFileServer use(&server);
  QOFStream out(path.c_str());
  ASSERT_FALSE(out.fail());
  // In pieces that straddle the buffer's end.
  for (size_t pos = 0; pos < bytes.size(); pos += 7000) out.write(bytes.data() + pos, 7000);
  // The tenth piece starts at 63000: its first 2536 bytes fill the buffer to 65536 and cause the
  // one write, and the other 4464 wait for the close.
  EXPECT_EQ(server.writes, (Writes{{0, 65536}}));
  // The position counts bytes still in the buffer, not just those handed to the server.
  EXPECT_EQ(out.tellp(), 70000);
  out.close();
  EXPECT_EQ(server.writes, (Writes{{0, 65536}, {65536, 4464}}));
  EXPECT_FALSE(out.fail());
  EXPECT_EQ(ReadWholeFile(path), bytes);
}

TEST(OutputFileStream, ByteByByteAndOneLargeWriteGiveTheSameFile)
{
  TempFolder temp;
  // Two full buffers and three bytes, so the byte-wise run crosses a buffer end twice and finishes
  // with a partly filled buffer.
  const std::string bytes = PatternBytes(65536 * 2 + 3);
  {
    QOFStream out(temp.Path("bytes.bin").c_str());
    for (char c : bytes) out.put(c);
    out.close();
  }
  {
    QOFStream out(temp.Path("whole.bin").c_str());
    out.write(bytes.data(), bytes.size());
    out.close();
  }
  EXPECT_EQ(ReadWholeFile(temp.Path("bytes.bin")), bytes);
  EXPECT_EQ(ReadWholeFile(temp.Path("whole.bin")), bytes);
}

TEST(OutputFileStream, SeekInsideAndOutsideTheBuffer)
{
  TempFolder temp;
  std::string path = temp.Path("seek.bin");
  RecordingFileServer server;
  ScopedFileServer use(&server);
  QOFStream out(path.c_str());
  out.write("0123456789", 10);
  out.seekp(2); // inside the buffered range: nothing written yet
  out.write("ab", 2);
  EXPECT_TRUE(server.writes.empty());
  out.seekp(20); // outside: the buffer goes out first
  // One write of all ten bytes, with "ab" already merged over "23".
  EXPECT_EQ(server.writes, (Writes{{0, 10}}));
  out.write("Z", 1);
  out.seekp(5);
  out.put('#');
  out.close();
  // Position 5 lies outside the buffer that now starts at 20, so that seek sends out "Z". The '#'
  // follows at the close, as a write of its own that leaves its neighbours alone.
  EXPECT_EQ(server.writes, (Writes{{0, 10}, {20, 1}, {5, 1}}));
  // Bytes 10 to 19 were skipped by the seek and read back as zeros.
  EXPECT_EQ(ReadWholeFile(path), std::string("01ab4#6789") + std::string(10, '\0') + "Z");
}

TEST(OutputFileStream, ReadOnlyFileFailsWithAccessDenied)
{
  TempFolder temp;
  std::string path = temp.Write("locked.txt", "keep");
  // Where the process can write the file despite the read-only mark, this half is skipped and the
  // injected failure below carries the test.
  if (MakeReadOnly(path))
  {
    QOFStream out(path.c_str());
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.GetError(), LSAccessDenied);
    EXPECT_STREQ(GetErrorName(out.GetError()), "Access denied");
    out.write("x", 1);
    out.close();
    EXPECT_EQ(ReadWholeFile(path), "keep");
  }
  // The same through the file server seam, which works whoever runs the test.
  RecordingFileServer server;
  // The server then answers an invalid handle and gives this code at the next LastError call.
  server.failOpenWrite = LSAccessDenied;
  ScopedFileServer use(&server);
  QOFStream out(temp.Path("other.txt").c_str());
  EXPECT_TRUE(out.fail());
  EXPECT_EQ(out.GetError(), LSAccessDenied);
  out.write("ignored", 7);
  out.close();
  EXPECT_TRUE(server.writes.empty());
}

TEST(OutputFileStream, FailedWritesAndClosesFailTheStreamWithTheirCode)
{
  TempFolder temp;
  const std::string bytes = PatternBytes(70000);
  {
    // A short write while the buffer is flushed: the stream fails and ignores the rest.
    RecordingFileServer server;
    // The server passes on only half of a failing write, here 32768 of 65536 bytes, but records
    // the full length asked.
    server.failWrite = LSDiskFull;
    ScopedFileServer use(&server);
    QOFStream out(temp.Path("full.bin").c_str());
    out.write(bytes.data(), bytes.size());
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.GetError(), LSDiskFull);
    out.write(bytes.data(), bytes.size());
    out.close();
    // Still a single entry: neither the rest of the first write, nor the second one, nor the close
    // reached the server. The first error code also survives the close.
    EXPECT_EQ(server.writes, (Writes{{0, 65536}}));
    EXPECT_EQ(out.GetError(), LSDiskFull);
  }
  {
    // A failed close is recorded when nothing went wrong before.
    RecordingFileServer server;
    // The server really closes the handle before it reports failure, which is why the stream
    // counts as closed and the file can be read back below.
    server.failClose = LSDiskError;
    ScopedFileServer use(&server);
    QOFStream out(temp.Path("close.bin").c_str());
    out.write("abc", 3);
    out.close();
    EXPECT_TRUE(out.fail());
    EXPECT_EQ(out.GetError(), LSDiskError);
    EXPECT_FALSE(out.IsOpen());
  }
  EXPECT_EQ(ReadWholeFile(temp.Path("close.bin")), "abc");
}

TEST(OutputFileStream, MissingFolderFailsWithASystemCode)
{
  TempFolder temp;
  QOFStream out(temp.Path("no-such-folder/x.bin").c_str());
  EXPECT_TRUE(out.fail());
  // The exact code is left open; only the presence of an error is required.
  EXPECT_NE(out.GetError(), LSOK);
}

TEST(OutputFileStream, AppendWritesAtTheEnd)
{
  TempFolder temp;
  std::string path = temp.Write("log.txt", "one\n");
  QOFStream out;
  out.open(path.c_str(), true);
  // An appending stream starts at the existing size, the four bytes of "one\n", rather than at 0.
  EXPECT_EQ(out.tellp(), 4);
  out.write("two\n", 4);
  out.close();
  EXPECT_EQ(ReadWholeFile(path), "one\ntwo\n");
}

TEST(OutputFileStream, DestroyingWithoutCloseKeepsTheData)
{
  TempFolder temp;
  std::string path = temp.Path("unclosed.bin");
  {
    QOFStream out(path.c_str());
    out.write("pending", 7);
  }
  // Read after the inner scope has ended, since the destructor is what sends out the buffered
  // bytes.
  EXPECT_EQ(ReadWholeFile(path), "pending");
}

TEST(OutputMemoryStream, BufferDoublesAndKeepsEverything)
{
  QOStrStream out;
  const std::string bytes = PatternBytes(65536 * 3 + 11);
  out.write(bytes.data(), 65536);
  // An exactly full buffer does not grow yet; the next byte doubles it.
  EXPECT_EQ(out.GetBuffer()->Capacity(), 65536u);
  out.put(bytes[65536]);
  EXPECT_EQ(out.GetBuffer()->Capacity(), 131072u);
  out.write(bytes.data() + 65537, bytes.size() - 65537);
  // The total is 196619 bytes, more than 131072, so one more doubling is enough.
  EXPECT_EQ(out.GetBuffer()->Capacity(), 262144u);
  EXPECT_EQ(std::string(out.str(), out.pcount()), bytes);
  out.flush(); // nothing to flush into
  EXPECT_EQ(out.pcount(), bytes.size());

  out.seekp(3);
  out.write("xy", 2);
  // pcount follows the end of the data, not the write position, so overwriting in the middle
  // leaves it unchanged.
  EXPECT_EQ(out.pcount(), bytes.size());
  EXPECT_EQ(std::string(out.str() + 3, 2), "xy");
  out.seekp(QFileSize(bytes.size()) + 4); // past the end: zero-filled gap
  out.put('!');
  // Four gap bytes and the '!' make five more.
  EXPECT_EQ(out.pcount(), bytes.size() + 5);
  EXPECT_EQ(std::string(out.str() + bytes.size(), 5), std::string(4, '\0') + "!");
  out.rewind();
  // Rewinding drops the contents as well as the position, unlike a seek to 0.
  EXPECT_EQ(out.pcount(), 0u);
}

TEST(FileCopy, CopiesThroughTheStreams)
{
  TempFolder temp;
  const std::string bytes = PatternBytes(10000);
  std::string from = temp.Write("from.bin", bytes);
  EXPECT_TRUE(GFileServerFunctions->FileCopy(from.c_str(), temp.Path("to.bin").c_str()));
  EXPECT_EQ(ReadWholeFile(temp.Path("to.bin")), bytes);
  std::string empty = temp.Write("empty.bin", "");
  EXPECT_TRUE(GFileServerFunctions->FileCopy(empty.c_str(), temp.Path("empty-copy.bin").c_str()));
  EXPECT_EQ(ReadWholeFile(temp.Path("empty-copy.bin")), "");
  EXPECT_FALSE(GFileServerFunctions->FileCopy(temp.Path("missing").c_str(), temp.Path("x.bin").c_str()));
  // A copy whose source is missing must not leave a destination file behind.
  EXPECT_FALSE(QIFileFunctions::FileExists(temp.Path("x.bin").c_str()));
}

TEST(FileCopy, NameDifferingOnlyInCaseDoesNothing)
{
  TempFolder temp;
  std::string from = temp.Write("Game.DAT", "original");
  // Replaces the eight characters of "Game.DAT" and keeps the folder part as it is.
  std::string to = from.substr(0, from.size() - 8) + "gAME.dat";
  RecordingFileServer server;
  ScopedFileServer use(&server);
  EXPECT_TRUE(server.FileCopy(from.c_str(), to.c_str()));
  // On a file system that ignores case both names are the same file, and opening it for writing
  // could empty the source. The copy must therefore answer before it opens either name.
  EXPECT_EQ(server.opens, 0);
  EXPECT_EQ(ReadWholeFile(from), "original");
}
