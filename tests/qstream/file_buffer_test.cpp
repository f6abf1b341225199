// File buffers and the pages they hand out.
#include "FileBuffer.h"
#include "FileServer.h"
#include "QIStream.h"
#include "qstream_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

// The owning and the borrowing buffer must behave alike: their only page is the whole block,
// starting at 0, even for position 500 of 10. A caller therefore has to compare its position with
// the page before it reads.
TEST(FileBufferMemoryKinds, AnswerEveryPositionWithTheWholeBlock)
{
  const std::string bytes = "0123456789";
  Ref<IFileBuffer> owned = new FileBufferMemory(bytes.data(), bytes.size());
  // Keeps the pointer it is given, so the bytes must outlive the buffer.
  Ref<IFileBuffer> borrowed = new FileBufferFromMemory(bytes.data(), bytes.size());
  for (const Ref<IFileBuffer>& buffer : {owned, borrowed})
  {
    EXPECT_FALSE(buffer->GetError());
    EXPECT_EQ(buffer->GetSize(), 10);
    ASSERT_NE(buffer->GetData(), nullptr);
    for (QFileSize pos : {0, 7, 10, 500})
    {
      QIStreamPage page = buffer->ReadPage(pos);
      EXPECT_EQ(page.start, 0);
      EXPECT_EQ(page.size, 10u);
      EXPECT_EQ(std::string(page.Data(), page.size), bytes);
    }
    char out[8] = {};
    // Only 4 bytes remain from position 6, so the return value and not the requested 8 says how
    // much of out is filled.
    EXPECT_EQ(buffer->CopyRange(out, 6, 8), 4u);
    EXPECT_EQ(std::string(out, 4), "6789");
    EXPECT_EQ(buffer->CopyRange(out, 10, 8), 0u);
    EXPECT_TRUE(buffer->IsReady());
    EXPECT_FALSE(buffer->IsLoading());
  }
  EXPECT_EQ(borrowed->GetData(), bytes.data()); // no copy
  EXPECT_NE(owned->GetData(), bytes.data());
}

// A buffer in error still answers each call, with size 0, a null pointer and empty pages, so a
// reader comes to an end without asking for the error first.
TEST(FileBufferErrorKind, IsEmptyAndInError)
{
  Ref<IFileBuffer> buffer = new FileBufferError;
  EXPECT_TRUE(buffer->GetError());
  EXPECT_EQ(buffer->GetSize(), 0);
  EXPECT_EQ(buffer->GetData(), nullptr);
  EXPECT_EQ(buffer->ReadPage(0).size, 0u);
  EXPECT_EQ(buffer->ReadPage(4096).size, 0u);
}

// A negative start moves to 0 but does not shorten the length: start -4 with length 2 gives "ab".
// A start at or past the end gives an empty range, and a length that is too long is cut: from 7, a
// length of 100 leaves 3 bytes.
TEST(FileBufferSubRange, ClampsStartAndLengthToTheInnerBuffer)
{
  const std::string bytes = "abcdefghij";
  Ref<IFileBuffer> inner = new FileBufferFromMemory(bytes.data(), bytes.size());
  const struct
  {
    QFileSize start, length;
    const char* content;
  } cases[] = {
      {2, 3, "cde"},        {0, QFileSizeToEnd, "abcdefghij"}, {7, QFileSizeToEnd, "hij"},
      {7, 100, "hij"},      {10, 5, ""},                       {50, 5, ""},
      {-4, 2, "ab"},        {3, 0, ""},
  };
  for (const auto& c : cases)
  {
    Ref<IFileBuffer> sub = new FileBufferSub(inner, c.start, c.length);
    QIStreamDataSource in(sub);
    std::string got;
    for (int b; (b = in.get()) >= 0;) got += char(b);
    EXPECT_EQ(got, c.content) << c.start << "," << c.length;
    EXPECT_EQ(sub->GetSize(), QFileSize(got.size()));
    char out[16];
    // CopyRange fills out before the string is built, because arguments are evaluated before the
    // constructor runs. The 16 bytes hold the longest content, which is 10.
    EXPECT_EQ(std::string(out, sub->CopyRange(out, 0, sizeof out)), c.content);
  }
}

// A position is rounded down to its page of 4096 bytes, so 4095 lies in page 0 and 4096 starts the
// next. 10000 bytes make two full pages and a last one of 1808 at 8192. The buffer keeps no pages:
// seven calls cause seven reads, repeats included.
TEST(FileBufferLoadingKind, ReadsAlignedPagesOnlyWhenAsked)
{
  TempFolder temp;
  const std::string bytes = PatternBytes(10000);
  std::string path = temp.Write("pages.bin", bytes);
  RecordingFileServer server;
  // Must be in place before the file is opened, so that the opening itself is recorded as well.
  ScopedFileServer use(&server);
  {
    Ref<FileBufferLoading> file = new FileBufferLoading(path.c_str());
    ASSERT_FALSE(file->GetError());
    EXPECT_EQ(file->GetSize(), 10000);
    EXPECT_TRUE(server.pageReads.empty()); // opening reads nothing

    const struct
    {
      QFileSize pos;
      QFileSize start;
      size_t size;
    } cases[] = {{0, 0, 4096}, {4095, 0, 4096}, {4096, 4096, 4096}, {9999, 8192, 1808}, {10000, 8192, 1808},
                 {12288, 8192, 1808}, {-5, 0, 4096}};
    for (const auto& c : cases)
    {
      QIStreamPage page = file->ReadPage(c.pos);
      EXPECT_EQ(page.start, c.start) << c.pos;
      EXPECT_EQ(page.size, c.size) << c.pos;
      if (page.size)
      {
        EXPECT_EQ(std::string(page.Data(), page.size), bytes.substr(size_t(c.start), c.size)) << c.pos;
      }
    }
  }
  // Positions past the end get the last page; the stream finds its position outside it.
  const std::vector<std::pair<QFileSize, size_t>> expected = {{0, 4096},    {0, 4096},    {4096, 4096}, {8192, 1808},
                                                              {8192, 1808}, {8192, 1808}, {0, 4096}};
  EXPECT_EQ(server.pageReads, expected);
}

// Blocks start at the requested position and are not aligned to pages: 80000 bytes from 1000 go
// out as 32768, 32768 and the remaining 14464. The second request reaches past the end and shrinks
// to the 10000 bytes that exist.
TEST(FileBufferLoadingKind, PrefetchGoesOutIn32KiBBlocks)
{
  TempFolder temp;
  std::string path = temp.Write("prefetch.bin", PatternBytes(100000));
  RecordingFileServer server;
  ScopedFileServer use(&server);
  Ref<FileBufferLoading> file = new FileBufferLoading(path.c_str());
  file->Prefetch(1000, 80000);
  file->Prefetch(90000, 50000); // cut at the end of the file
  const std::vector<std::pair<QFileSize, QFileSize>> expected = {
      {1000, 32768}, {33768, 32768}, {66536, 14464}, {90000, 10000}};
  EXPECT_EQ(server.requests, expected);
}

// A failed open shows in GetError and OpenError, after which the object answers like an empty
// buffer.
TEST(FileBufferLoadingKind, MissingFileIsInErrorWithTheSystemCode)
{
  TempFolder temp;
  Ref<FileBufferLoading> file = new FileBufferLoading(temp.Path("missing.bin").c_str());
  EXPECT_TRUE(file->GetError());
  EXPECT_EQ(file->OpenError(), LSFileNotFound);
  EXPECT_EQ(file->GetSize(), 0);
  EXPECT_EQ(file->ReadPage(0).size, 0u);
}

// Four threads copy and release the same buffer 10000 times each. A count that was not atomic
// could lose a step, and the buffer would then be destroyed too early, twice or not at all.
TEST(RefCounting, BufferSharedBetweenThreadsIsDestroyedOnce)
{
  // Counts its own destructions. The base class needs no file or memory, so only the reference
  // count is at work.
  struct Counted : FileBufferError
  {
    std::atomic<int>* destroyed;
    explicit Counted(std::atomic<int>* d) : destroyed(d) {}
    ~Counted() override { ++*destroyed; }
  };
  std::atomic<int> destroyed{0};
  {
    Ref<IFileBuffer> shared = new Counted(&destroyed);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([shared] {
        for (int i = 0; i < 10000; ++i)
        {
          Ref<IFileBuffer> copy = shared;
          // Releases the reference before copy goes out of scope. The destructor that follows must
          // not give it back a second time.
          copy.Free();
        }
      });
    for (auto& t : threads) t.join();
    // The threads' own references have gone with them, so just the one in shared is left.
    EXPECT_EQ(shared->RefCounter(), 1);
    EXPECT_EQ(destroyed.load(), 0);
  }
  EXPECT_EQ(destroyed.load(), 1);
}
