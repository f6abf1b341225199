// Input streams: paging, flags, ranges, seeking, bulk reads and the file helpers.
#include "FileServer.h"
#include "QIStream.h"
#include "QOStream.h"
#include "qstream_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// get() returns 0 to 255 for a byte and a negative value when nothing is delivered, so a byte of 0
// does not end the loop. It also stops on a failed stream; callers check the flags to tell the two
// apart.
std::string ReadAllByBytes(QIStream& in)
{
  std::string got;
  for (int b; (b = in.get()) >= 0;) got += char(b);
  return got;
}
} // namespace

// Opening a missing file still gives a usable object: the stream has failed, its source is a
// buffer in error, and reading delivers nothing. get() sets the end-of-file flag on top of the
// failure.
TEST(InputStream, MissingFileGivesAFailedStream)
{
  TempFolder temp;
  QIFStream in(temp.Path("missing.txt").c_str());
  EXPECT_TRUE(in.fail());
  EXPECT_EQ(in.GetError(), LSFileNotFound);
  EXPECT_STREQ(GetErrorName(in.GetError()), "No such file");
  EXPECT_EQ(in.get(), -1);
  EXPECT_TRUE(in.eof());
  char buf[4];
  EXPECT_EQ(in.read(buf, sizeof buf), 0u);
  EXPECT_TRUE(in.GetSource()->GetError());
}

// Separates a cut record from a regular end. With 14 bytes, the second read of 10 gets 4 and sets
// both flags; with exactly 10 bytes, the second read gets none and sets only end of file.
TEST(InputStream, ShortReadsSetEndOfFileAndFailOnlyWhenSomethingWasDelivered)
{
  const std::string bytes = "0123456789ABCD"; // 14 bytes: 4 remain after 10
  QIStrStream in(bytes.data(), bytes.size());
  char buf[10];
  ASSERT_EQ(in.read(buf, 10), 10u);
  EXPECT_TRUE(in.good());

  EXPECT_EQ(in.read(buf, 10), 4u);
  EXPECT_EQ(std::string(buf, 4), "ABCD");
  EXPECT_TRUE(in.eof());
  EXPECT_TRUE(in.fail());

  QIStrStream empty(bytes.data(), 10);
  ASSERT_EQ(empty.read(buf, 10), 10u);
  EXPECT_EQ(empty.read(buf, 10), 0u);
  EXPECT_TRUE(empty.eof());
  EXPECT_FALSE(empty.fail());
}

// Reading byte by byte must fetch each page once: 4096, 4096 and 1808 bytes. The list is compared
// as a whole, so a further read to discover the end would fail the test.
TEST(InputStream, FileOf10000BytesIsReadInThreePages)
{
  TempFolder temp;
  const std::string bytes = PatternBytes(10000);
  std::string path = temp.Write("ten.bin", bytes);
  RecordingFileServer server;
  ScopedFileServer use(&server);
  QIFStream in(path.c_str());
  ASSERT_TRUE(in.good());
  EXPECT_EQ(in.GetSize(), 10000);
  EXPECT_EQ(ReadAllByBytes(in), bytes);
  EXPECT_TRUE(in.eof());
  EXPECT_FALSE(in.fail());
  const std::vector<std::pair<QFileSize, size_t>> expected = {{0, 4096}, {4096, 4096}, {8192, 1808}};
  EXPECT_EQ(server.pageReads, expected);
}

TEST(InputStream, RangesOfAFile)
{
  TempFolder temp;
  const std::string bytes = PatternBytes(10000);
  std::string path = temp.Write("ranged.bin", bytes);
  const struct
  {
    QFileSize start, length;
    // The bytes expected, as a position and count in the original data. For the start of 12000 the
    // position is 10000, since substr accepts the size itself but throws beyond it.
    size_t from, count;
  } cases[] = {
      {5000, 100, 5000, 100},              // inside one page, starts mid-page
      {4000, 200, 4000, 200},              // crosses a page boundary
      {0, 10000, 0, 10000},                // the whole file
      {0, QFileSizeToEnd, 0, 10000},       //
      {9990, QFileSizeToEnd, 9990, 10},    //
      {9000, 5000, 9000, 1000},            // longer than the file: cut
      {12000, 10, 10000, 0},               // starts past the end
  };
  for (const auto& c : cases)
  {
    QIFStream in(path.c_str(), c.start, c.length);
    EXPECT_EQ(in.GetSize(), QFileSize(c.count)) << c.start;
    EXPECT_EQ(ReadAllByBytes(in), bytes.substr(c.from, c.count)) << c.start;
    EXPECT_TRUE(in.eof());
    // The same range through one bulk read.
    QIFStream bulk(path.c_str(), c.start, c.length);
    // Asks for 50 bytes more than the range holds, so the read must stop at the end of the range
    // and not at the end of the file.
    std::string got(c.count + 50, '\0');
    got.resize(bulk.read(&got[0], got.size()));
    EXPECT_EQ(got, bytes.substr(c.from, c.count)) << c.start;
  }
}

// The sizes lie below, at and above a page. The single get() after each bulk read shows that both
// ways share one position, and it shifts the next read off the page boundary. Altogether 37302 of
// the 50000 bytes are read, so each request can be met in full.
TEST(InputStream, BulkReadsMatchByteReadsAcrossPages)
{
  TempFolder temp;
  const std::string bytes = PatternBytes(50000);
  std::string path = temp.Write("bulk.bin", bytes);
  QIFStream in(path.c_str());
  // Mixed sizes: small reads through pages, large ones straight into the buffer.
  std::string got;
  const size_t sizes[] = {1, 100, 4095, 4096, 9000, 3, 20000};
  for (size_t n : sizes)
  {
    std::string part(n, '\0');
    ASSERT_EQ(in.read(&part[0], n), n);
    got += part;
    got += char(in.get());
  }
  EXPECT_EQ(got, bytes.substr(0, got.size()));
  EXPECT_EQ(in.tellg(), QFileSize(got.size()));
  EXPECT_EQ(in.rest(), QFileSize(bytes.size() - got.size()));
}

// The positions jump back and forth, over the boundary between 4095 and 4096 and into the short
// last page. Seeking to or past the end is allowed: the next get() reports the end, and rest()
// stays at 0 and does not go negative.
TEST(InputStream, SeekMovesAnywhereAndClearsEndOfFile)
{
  TempFolder temp;
  const std::string bytes = PatternBytes(10000);
  std::string path = temp.Write("seek.bin", bytes);
  QIFStream in(path.c_str());
  const QFileSize positions[] = {9999, 0, 4096, 4095, 8192, 5000, 5001, 1};
  for (QFileSize pos : positions)
  {
    in.seekg(pos);
    EXPECT_EQ(in.tellg(), pos);
    EXPECT_EQ(in.get(), int(static_cast<unsigned char>(bytes[size_t(pos)]))) << pos;
  }
  in.seekg(10000);
  EXPECT_EQ(in.get(), -1);
  EXPECT_TRUE(in.eof());
  EXPECT_EQ(in.rest(), 0);
  in.seekg(20000);
  EXPECT_EQ(in.rest(), 0);
  EXPECT_EQ(in.get(), -1);
  in.seekg(3);
  EXPECT_FALSE(in.eof());
  EXPECT_EQ(in.rest(), 9997);
  EXPECT_EQ(in.get(), int(static_cast<unsigned char>(bytes[3])));
}

// Unlike end of file, an error survives seekg; only clear() removes it. The seek still moves the
// position while the stream is in error, which is why "a" comes again after clear().
TEST(InputStream, FailedStreamDeliversNothingMore)
{
  const std::string bytes = "abcdef";
  QIStrStream in(bytes.data(), bytes.size());
  EXPECT_EQ(in.get(), 'a');
  in.SetError(LSStructure);
  EXPECT_EQ(in.get(), -1);
  in.seekg(0); // not even from the page already loaded
  EXPECT_EQ(in.get(), -1);
  EXPECT_EQ(in.GetError(), LSStructure);
  in.clear();
  EXPECT_EQ(in.get(), 'a');
}

// 12305 bytes are three pages and 17 bytes, so the last piece is a short one. Skipping everything
// must copy nothing. pcount() gives the length because the data may contain zero bytes.
TEST(InputStream, CopyMovesAllRemainingBytes)
{
  const std::string bytes = PatternBytes(4096 * 3 + 17);
  for (size_t skip : {size_t(0), size_t(5), bytes.size()})
  {
    QIStrStream in(bytes.data(), bytes.size());
    in.seekg(QFileSize(skip));
    QOStrStream out;
    in.copy(out);
    EXPECT_EQ(std::string(out.str(), out.pcount()), bytes.substr(skip)) << skip;
  }
}

// Size 0 is the answer for an empty file and for a missing one, so only FileExists tells them
// apart. A folder does not count as a file.
TEST(FileHelpers, SizeAndExistence)
{
  TempFolder temp;
  std::string path = temp.Write("size.bin", PatternBytes(12345));
  std::string empty = temp.Write("empty.bin", "");
  EXPECT_EQ(QIFileFunctions::GetFileSize(path.c_str()), 12345);
  EXPECT_EQ(QIFileFunctions::GetFileSize(empty.c_str()), 0);
  EXPECT_EQ(QIFileFunctions::GetFileSize(temp.Path("missing").c_str()), 0);
  EXPECT_TRUE(QIFileFunctions::FileExists(path.c_str()));
  EXPECT_TRUE(QIFileFunctions::FileExists(empty.c_str()));
  EXPECT_FALSE(QIFileFunctions::FileExists(temp.Path("missing").c_str()));
  EXPECT_FALSE(QIFileFunctions::FileExists(temp.Path("").c_str())); // the folder itself
}

TEST(FileServerDefaults, HandlesAndTimes)
{
  QIFileServerFunctions* server = DefaultFileServerFunctions();
  EXPECT_FALSE(server->IsValidHandle(0));
  EXPECT_FALSE(server->IsValidHandle(QFileHandle(-1)));
  EXPECT_EQ(server->DescribeHandle(0x1a2b), "Handle 1a2b");
  EXPECT_EQ(server->GetPageSize(), 4096u);
  EXPECT_TRUE(server->OnBeforeOpenWrite("anything"));

  TempFolder temp;
  std::string path = temp.Write("time.bin", "x");
  QFileHandle handle = server->OpenReadHandle(path.c_str());
  ASSERT_TRUE(server->IsValidHandle(handle));
  EXPECT_EQ(server->GetSystemHandle(handle), handle);
  int64_t written = server->GetFileTime(handle);
  // The two bounds fit only a count of seconds since 1970; milliseconds would be far above the
  // upper one.
  EXPECT_GT(written, 1600000000); // after 2020
  EXPECT_LT(written, 4102444800); // before 2100
  struct Completion : IFileRequestCompletion
  {
    int calls = 0;
    void OnRequestCompleted() override { ++calls; }
  } done;
  EXPECT_TRUE(server->RequestRange(&done, handle, 0, 1));
  // Read straight after the call without waiting, so the default server must report completion
  // before RequestRange returns, and exactly once.
  EXPECT_EQ(done.calls, 1);
  EXPECT_TRUE(server->CloseHandle(path.c_str(), handle));
}
