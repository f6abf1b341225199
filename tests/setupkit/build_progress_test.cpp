// Progress of `setupkit build`: the texts, when they are drawn, and the command's
// --quiet and --threads options.
#include "bank_test_support.h"
#include "build_progress.h"
#include "commands.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A clock the test moves by hand.
struct ManualClock
{
  // Starts at the clock's epoch and stands still until a test adds to it, so the expected rates
  // and times do not depend on how fast the test runs.
  std::chrono::steady_clock::time_point now{};
  BuildProgress::Clock Get()
  {
    // The lambda holds a pointer to this object, not a copy of the time. Later changes to `now`
    // are therefore seen by the progress, and the ManualClock must outlive the BuildProgress that
    // uses it.
    return [this] { return now; };
  }
};

size_t Count(const std::string& text, const std::string& what)
{
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

}  // namespace

TEST(BuildProgress, TextsShowBytesFilesRateAndTimeLeft)
{
  // Below 1024 the count is given in whole bytes; above it, one decimal in units of 1024, so 1536
  // / 1024 gives 1.5 KiB.
  EXPECT_EQ(FormatByteCount(0), "0 bytes");
  EXPECT_EQ(FormatByteCount(1023), "1023 bytes");
  EXPECT_EQ(FormatByteCount(1536), "1.5 KiB");
  EXPECT_EQ(FormatByteCount(512ull << 20), "512.0 MiB");
  EXPECT_EQ(FormatByteCount(3ull << 40), "3.0 TiB");

  // Half of 1 GiB in 8 seconds is 64 MiB/s, and the other 512 MiB at that rate takes 8 more
  // seconds. The bar has 24 cells, so 50% fills 12.
  ProgressSnapshot half;
  half.stage = "packing";
  half.bytesDone = 512ull << 20;
  half.bytesTotal = 1ull << 30;
  half.filesDone = 12;
  half.filesTotal = 24;
  half.seconds = 8;
  EXPECT_EQ(FormatProgressBar(half),
            "packing [############............]  50%  512.0 MiB / 1.0 GiB  12/24 files  64.0 MiB/s  0:08 left");
  EXPECT_EQ(FormatProgressLine(half), "packing: 50%, 512.0 MiB of 1.0 GiB, 12 of 24 files, 64.0 MiB/s, 0:08 left");

  // No rate before there is one to tell; no time left when done; an hour-long rest.
  ProgressSnapshot start = half;
  // With no bytes and no time passed there is nothing to divide, so both the rate and the time
  // left drop out of the text.
  start.bytesDone = 0;
  start.filesDone = 0;
  start.seconds = 0;
  EXPECT_EQ(FormatProgressLine(start), "packing: 0%, 0 bytes of 1.0 GiB, 0 of 24 files");
  ProgressSnapshot done = half;
  // The seconds stay at 8, so the rate is now 1 GiB / 8 s = 128 MiB/s.
  done.bytesDone = done.bytesTotal;
  done.filesDone = done.filesTotal;
  EXPECT_EQ(FormatProgressLine(done), "packing: 100%, 1.0 GiB of 1.0 GiB, 24 of 24 files, 128.0 MiB/s");
  ProgressSnapshot slow = half;
  // 1 MiB in 10 seconds leaves 1023 MiB, or 10230 seconds: 2 hours, 50 minutes and 30 seconds.
  slow.bytesDone = 1 << 20;
  slow.seconds = 10;
  EXPECT_NE(FormatProgressLine(slow).find("2:50:30 left"), std::string::npos) << FormatProgressLine(slow);
  // A stage of empty files counts files.
  ProgressSnapshot empty;
  // The byte total is zero here, so the percentage has to come from the files: 1 of 4 is 25%.
  empty.stage = "packing";
  empty.filesDone = 1;
  empty.filesTotal = 4;
  EXPECT_EQ(FormatProgressLine(empty), "packing: 25%, 0 bytes of 0 bytes, 1 of 4 files");
}

TEST(BuildProgress, PlainLinesComeEveryFewSecondsAndOnlyForLongStages)
{
  ManualClock clock;
  std::ostringstream err;
  BuildProgress progress(err, ProgressStyle::Lines, clock.Get());
  progress.BeginStage("packing", 100, 10);
  // Only four seconds pass, and since no line was printed by then, EndStage prints no closing line
  // either.
  for (int i = 0; i < 4; ++i)
  {
    clock.now += seconds(1);
    progress.Advance(5, 1);
  }
  progress.EndStage();
  EXPECT_EQ(err.str(), "") << "a short stage stays silent";

  progress.BeginStage("checksums", 100, 10);
  // Lines are due at 5 and 10 seconds. At the first, 50 bytes in 5 seconds make 10 bytes/s, which
  // leaves 5 seconds for the other 50. EndStage then adds the line marked (done), even though 100%
  // was already shown.
  for (int i = 0; i < 10; ++i)
  {
    clock.now += seconds(1);
    progress.Advance(10, 1);
  }
  progress.EndStage();
  EXPECT_EQ(err.str(),
            "setupkit build: checksums: 50%, 50 bytes of 100 bytes, 5 of 10 files, 10 bytes/s, 0:05 left\n"
            "setupkit build: checksums: 100%, 100 bytes of 100 bytes, 10 of 10 files, 10 bytes/s\n"
            "setupkit build: checksums: 100%, 100 bytes of 100 bytes, 10 of 10 files, 10 bytes/s (done)\n");
}

TEST(BuildProgress, TheBarIsRedrawnInPlaceAndEndsItsLine)
{
  ManualClock clock;
  std::ostringstream err;
  {
    // The inner scope destroys the progress before the text is read; no EndStage call is made, so
    // the destructor has to write the final bar and the newline.
    BuildProgress progress(err, ProgressStyle::Bar, clock.Get());
    progress.BeginStage("packing", 1000, 3);
    progress.Advance(100, 1);  // too soon after the first draw
    clock.now += milliseconds(250);
    progress.Advance(100, 1);
    clock.now += milliseconds(250);
    progress.Advance(800, 1);
  }  // ends the stage
  const std::string text = err.str();
  EXPECT_EQ(Count(text, "\r"), 4u) << text;  // begin, two redraws, the end
  EXPECT_EQ(Count(text, "\n"), 1u) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("[########################] 100%  1000 bytes / 1000 bytes  3/3 files"), std::string::npos)
      << text;
}

TEST(BuildProgress, OffDrawsNothing)
{
  std::ostringstream err;
  ManualClock clock;
  BuildProgress progress(err, ProgressStyle::Off, clock.Get());
  progress.BeginStage("packing", 10, 1);
  // A minute is far more than the plain style needs to print, so the silence comes from the Off
  // style and not from the timing.
  clock.now += seconds(60);
  progress.Advance(10, 1);
  progress.EndStage();
  EXPECT_EQ(err.str(), "");
  EXPECT_EQ(ProgressStyleForStderr(true), ProgressStyle::Off);
}

TEST(BuildProgress, BadThreadCountsAreUsageErrors)
{
  ScratchFolder scratch;
  // 0 and 257 lie just outside the range; the others are negative, far too large, not a number or
  // empty. The kit folder is never created, yet the error must still be about the option.
  for (const char* bad : {"0", "-1", "x", "257", "1000", ""})
  {
    std::ostringstream out, err;
    EXPECT_EQ(RunSetupkit({"build", scratch / "kit", "-o", scratch / "dist", "--threads", bad}, out, err), 2) << bad;
    EXPECT_NE(err.str().find("--threads needs a number from 1 to 256"), std::string::npos) << err.str();
  }
}
