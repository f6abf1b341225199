// The LZ block decoder in its four variants.
#include "QIStream.h"
#include "QOStream.h"
#include "lz_test_encoder.h"
#include "qstream_test_support.h"
#include "ssCompress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<uint8_t>;

// What one run leaves behind, in a form that can be compared across the variants. After a failure,
// output still holds what was decoded up to that point.
struct Outcome
{
  bool ok;
  std::string output;
  std::string logged; // the reason of the diagnostic line, "" when none
  // Stays 0 for memory to memory, which does not touch the stream.
  QFileSize consumed; // stream variants: input position afterwards
};

// Cuts the place and the line feed off the last logged line. In "ssCompress.cpp(5) : Checksum"
// with its line feed, the separator is at 17 and the size is 29, so 8 characters from 20 remain.
// The line number is left out so that edits to the decoder do not break the tests.
std::string ReasonOf(const CaptureLog& log)
{
  if (log.lines.empty()) return "";
  const std::string& line = log.lines.back();
  size_t at = line.find(" : ");
  EXPECT_EQ(line.compare(0, 15, "ssCompress.cpp("), 0) << line;
  return at == std::string::npos ? line : line.substr(at + 3, line.size() - at - 4);
}

enum class Variant
{
  MemoryToMemory,
  StreamToMemory,
  StreamToStream,
  StreamToNothing
};
// Written out by hand: a new variant is tested only once it is added here, and NameOf needs a case
// for it, since its default answers for the last one.
const Variant AllVariants[] = {Variant::MemoryToMemory, Variant::StreamToMemory, Variant::StreamToStream,
                               Variant::StreamToNothing};
const char* NameOf(Variant v)
{
  switch (v)
  {
  case Variant::MemoryToMemory: return "memory to memory";
  case Variant::StreamToMemory: return "stream to memory";
  case Variant::StreamToStream: return "stream to stream";
  default: return "stream to nothing";
  }
}

// Runs one block through the chosen entry point with a new window, stream and log, so that no
// state passes from one run to the next.
Outcome RunVariant(Variant variant, const Bytes& block, int32_t expectedSize)
{
  CaptureLog log;
  // Filled with a value that is not a space, so the cases that expect spaces from before the start
  // pass only if the decoder prepares the window itself.
  std::vector<unsigned char> window(ssCompress::WindowSize, 0xAA);
  // A negative size must not become a huge unsigned length, so the buffer is then empty.
  std::string output(expectedSize > 0 ? size_t(expectedSize) : 0, '\0');
  unsigned char* dst = reinterpret_cast<unsigned char*>(&output[0]);
  QIStrStream in(block.data(), block.size());
  Outcome result{};
  switch (variant)
  {
  case Variant::MemoryToMemory: result.ok = ssCompress::Decode(window.data(), expectedSize, block.data(), block.size(), dst); break;
  case Variant::StreamToMemory: result.ok = ssCompress::Decode(window.data(), expectedSize, in, dst); break;
  case Variant::StreamToStream:
  {
    QOStrStream out;
    result.ok = ssCompress::Decode(window.data(), expectedSize, in, out);
    output.assign(out.str(), out.pcount());
    break;
  }
  case Variant::StreamToNothing:
    result.ok = ssCompress::Skip(window.data(), expectedSize, in);
    output.clear();
    break;
  }
  result.output = output;
  result.logged = ReasonOf(log);
  // A failure must be reported once, not again at each level it passes through.
  EXPECT_LE(log.lines.size(), 1u);
  result.consumed = in.tellg();
  return result;
}

Bytes Concat(Bytes a, const Bytes& b)
{
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
} // namespace

// A set flag bit, lowest first, announces a literal; a clear one announces two bytes, the low
// distance byte and then the upper distance bits with length minus 3. So 2C 11 means distance
// 0x12C = 300 and length 4. Distance 1 with length 5 overlaps itself and repeats the last byte.
// After the data come four bytes with the sum of the output, lowest first.
TEST(LzDecoder, EdgeCasesInEveryVariant)
{
  // One flag byte, three literals and their sum: 0x61 + 0x62 + 0x63 = 0x126, or 294, stored as 26
  // 01 00 00.
  const Bytes abc = {0xFF, 0x61, 0x62, 0x63, 0x26, 0x01, 0x00, 0x00};
  const struct
  {
    const char* name;
    Bytes block;
    int32_t size;
    bool ok;
    std::string output; // memory and stream outputs (the decoded prefix on failure)
    const char* reason;
  } cases[] = {
      {"size 0 reads nothing", {0xFF, 1, 2, 3}, 0, true, "", ""},
      {"negative size reads nothing", {}, -5, true, "", ""},
      {"abc", abc, 3, true, "abc", ""},
      {"abc with unused flag bits clear", {0x07, 0x61, 0x62, 0x63, 0x26, 0x01, 0x00, 0x00}, 3, true, "abc", ""},
      {"abc, checksum 295", {0xFF, 0x61, 0x62, 0x63, 0x27, 0x01, 0x00, 0x00}, 3, false, "abc", "Checksum"},
      {"D=1 L=5 repeats the last byte", {0x01, 0x61, 0x01, 0x02, 0x46, 0x02, 0x00, 0x00}, 6, true, "aaaaaa", ""},
      {"D=10 L=3 at the start gives spaces", {0x00, 0x0A, 0x00, 0x60, 0x00, 0x00, 0x00}, 3, true, "   ", ""},
      {"distance over 255", {0x00, 0x2C, 0x11, 0x80, 0, 0, 0}, 4, true, "    ", ""},
      {"block ends before the checksum", {0xFF, 0x61, 0x62, 0x63, 0x26, 0x01}, 3, false, "abc", "LZW: end of stream"},
      {"block ends before its first flag", {}, 1, false, std::string(1, '\0'), "LZW: stream read failed"},
      {"block ends inside a literal", {0xFF, 0x61}, 3, false, std::string("a\0\0", 3), "LZW: stream read failed"},
      {"block ends inside a back-reference", {0x00, 0x05}, 3, false, std::string(3, '\0'), "LZW: stream read failed"},
      {"second flag byte missing", {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}, 9, false, std::string("\1\2\3\4\5\6\7\x08\0", 9),
       "LZW: stream read failed"},
  };
  for (const auto& c : cases)
  {
    for (Variant v : AllVariants)
    {
      Outcome r = RunVariant(v, c.block, c.size);
      EXPECT_EQ(r.ok, c.ok) << c.name << " / " << NameOf(v);
      EXPECT_EQ(r.logged, c.reason) << c.name << " / " << NameOf(v);
      if (v == Variant::StreamToNothing) continue;
      // A stream output holds only what was produced; a memory output the whole buffer.
      std::string expected = c.output;
      // Removes the untouched zeros behind the decoded part: "a" and two zeros become "a", and all
      // zeros become empty because npos + 1 is 0. This works only as long as the decoded part of a
      // failing case does not itself end in a zero byte.
      if (v == Variant::StreamToStream && !c.ok) expected = expected.substr(0, expected.find_last_not_of('\0') + 1);
      EXPECT_EQ(r.output, expected) << c.name << " / " << NameOf(v);
    }
  }
}

// A memory output has room for the expected size only, so a reference that goes beyond it must be
// refused. The stream output applies the same limit and logs the same reason.
TEST(LzDecoder, BackReferenceLongerThanWhatIsExpected)
{
  // After "a", a reference of length 3 when only 2 bytes are still expected.
  const Bytes block = {0x01, 0x61, 0x01, 0x00, 0xC2, 0x00, 0x00, 0x00};
  for (Variant v : {Variant::MemoryToMemory, Variant::StreamToMemory, Variant::StreamToStream})
  {
    Outcome r = RunVariant(v, block, 3);
    EXPECT_FALSE(r.ok) << NameOf(v);
    EXPECT_EQ(r.logged, "LZW overflow") << NameOf(v);
  }
  // Without an output there is nothing to overflow: the four a's are summed (4 * 0x61 = 0x184).
  Outcome skipped = RunVariant(Variant::StreamToNothing, {0x01, 0x61, 0x01, 0x00, 0x84, 0x01, 0x00, 0x00}, 3);
  EXPECT_TRUE(skipped.ok);
  EXPECT_EQ(skipped.logged, "");
}

// The caller may keep more data behind a block in the same stream, so a decoder must not read
// ahead: it consumes the 8 bytes of the block and leaves the two that follow.
TEST(LzDecoder, StreamVariantsStopRightAfterTheChecksum)
{
  const Bytes abc = {0xFF, 0x61, 0x62, 0x63, 0x26, 0x01, 0x00, 0x00};
  const Bytes next = {0x99, 0x98};
  for (Variant v : {Variant::StreamToMemory, Variant::StreamToStream, Variant::StreamToNothing})
  {
    Outcome r = RunVariant(v, Concat(abc, next), 3);
    EXPECT_TRUE(r.ok) << NameOf(v);
    EXPECT_EQ(r.consumed, QFileSize(abc.size())) << NameOf(v);
  }
}

// The encoder builds the blocks, and each variant must accept them. The runs of zeros and spaces
// are nearly all overlapping references, and the spaces can also match the initial content of the
// window.
TEST(LzDecoder, RoundTripsOfLongInputsWrapTheWindow)
{
  // Text and binary, long enough for the window position to wrap many times.
  std::string text;
  for (int i = 0; text.size() < 30000; ++i) text += "line " + std::to_string(i % 97) + " of the setup script\r\n";
  std::string binary = PatternBytes(20000);
  // A generator with a fixed start value, so each run tests the same data. About one byte in 16,
  // where the top four bits are zero, is replaced to break up the regular pattern.
  uint32_t x = 12345;
  for (char& c : binary)
    if ((x = x * 1103515245u + 12345u) >> 28 == 0) c = char(x >> 16);
  for (const std::string& data : {text, binary, std::string(5000, '\0'), std::string(4097, ' ')})
  {
    Bytes block = LzTestEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    for (Variant v : AllVariants)
    {
      Outcome r = RunVariant(v, block, int32_t(data.size()));
      EXPECT_TRUE(r.ok) << NameOf(v) << " " << data.size();
      if (v != Variant::StreamToNothing)
      {
        EXPECT_EQ(r.output, data) << NameOf(v);
      }
    }
  }
}

// The four bytes in front shift the block against the page boundaries, so items fall across two
// pages. The stream is limited to the block, which makes its position 0 the first flag byte.
TEST(LzDecoder, ReadsFromAFileStreamAcrossPages)
{
  std::string data;
  for (int i = 0; data.size() < 100000; ++i) data += "entry " + std::to_string(i) + ";";
  Bytes block = LzTestEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  TempFolder temp;
  std::string path = temp.Write("bank.bin", std::string("HEAD") + std::string(block.begin(), block.end()));
  QIFStream in(path.c_str(), 4, QFileSize(block.size()));
  std::vector<unsigned char> window(ssCompress::WindowSize);
  std::string out(data.size(), '\0');
  ASSERT_TRUE(ssCompress::Decode(window.data(), int32_t(data.size()), in, reinterpret_cast<unsigned char*>(&out[0])));
  EXPECT_EQ(out, data);
}

TEST(LzDecoder, MemoryOutputsCopyEveryDistanceAsTheWindowDoes)
{
  // Long enough for whole groups to be decoded in one go: back-references of every kind of
  // distance (0 = a whole window back, overlapping runs, reaching into the initial spaces,
  // across the start of the output) and every length, between literals.
  const unsigned distances[] = {0, 1, 2, 5, 7, 8, 9, 15, 16, 17, 18, 100, 1000, 4000, 4095};
  Bytes block;
  int32_t size = 0;
  // An index and not a pointer, because block may move in memory as it grows.
  size_t flagAt = 0;
  for (int item = 0; size < 20000; ++item)
  {
    // Each flag byte covers eight items and stands before them, so it is written as 0 and its bits
    // are filled in as literals follow.
    if (item % 8 == 0)
    {
      flagAt = block.size();
      block.push_back(0);
    }
    if (item % 5 == 4)
    {
      block[flagAt] |= uint8_t(1u << (item % 8));
      block.push_back(uint8_t('a' + item % 26));
      size += 1;
    }
    else
    {
      const unsigned distance = distances[item % 15];
      // Runs from 3 to 18, the range four bits can hold. Item 12 has distance 1000 = 0x3E8 and
      // length 3 + 84 % 16 = 7, which gives the bytes E8 and 34.
      const unsigned length = 3 + unsigned(item * 7) % 16;
      block.push_back(uint8_t(distance & 0xFF));
      block.push_back(uint8_t(((distance >> 8) << 4) | (length - 3)));
      // Adds the full length, so the last reference ends exactly at the expected size and does not
      // count as an overflow.
      size += int32_t(length);
    }
  }
  // The window-based decoder gives the bytes (and so the sum the block must end with).
  const Outcome reference = RunVariant(Variant::StreamToStream, Concat(block, {0, 0, 0, 0}), size);
  // Only the size is checked. The run used four zero bytes in place of the sum, so its checksum
  // fails, but by then the output is complete.
  ASSERT_EQ(reference.output.size(), size_t(size));
  uint32_t sum = 0;
  for (char c : reference.output) sum += uint8_t(c);
  // Appends the real sum, lowest byte first, after which the same block must decode without error
  // in each variant.
  block = Concat(block, {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16), uint8_t(sum >> 24)});
  for (Variant v : AllVariants)
  {
    const Outcome r = RunVariant(v, block, size);
    EXPECT_TRUE(r.ok) << NameOf(v);
    if (v != Variant::StreamToNothing)
    {
      EXPECT_EQ(r.output, reference.output) << NameOf(v);
    }
  }
}
