/*
 * Tests the setup checksum and the text list that carries such checksums. SetupChecksum keeps a
 * running register, so a result must not depend on how the bytes are split between updates; it is
 * compared with known values and with a plain bit-by-bit calculation. The list tests pin how lines
 * are cut into name and number, how the number is read and when two names count as the same.
 */
#include "bank_test_support.h"
#include "checksum.h"
#include "checksum_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(SetupChecksum, KnownValues)
{
  const struct
  {
    const char* text;
    uint32_t crc;
  } cases[] = {
      {"", 0x00000000u},
      {"abc", 0x648CBB73u},
      {"123456789", 0xFC891918u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ComputeSetupChecksum(c.text, std::string(c.text).size()), c.crc) << c.text;
}

TEST(SetupChecksum, PiecewiseEqualsWholeAndResetStartsOver)
{
  const std::string text = "The quick brown fox jumps over the lazy dog";
  SetupChecksum sum;
  // Leaves the register in a used state, so the comparison fails unless the reset drops it
  // entirely.
  sum.UpdateChecksum("garbage", 7);
  sum.ResetChecksum();
  // The 43 characters go in as eight pieces of 5 and a last one of 3, which is what the min is
  // for.
  for (size_t i = 0; i < text.size(); i += 5)
    sum.UpdateChecksum(text.data() + i, std::min<size_t>(5, text.size() - i));
  EXPECT_EQ(sum.ChecksumValue(), ComputeSetupChecksum(text.data(), text.size()));
}

TEST(SetupChecksum, MatchesTheBitwiseDefinitionAtEveryLengthAndAlignment)
{
  const std::string data = PseudoRandomBytes(300, 17);
  for (size_t start = 0; start < 8; ++start)
  {
    // Steps of 13 reach lengths of 286 and more, and since 13 is odd they leave every remainder
    // modulo 16. Block-wise code thus meets each possible tail length, from each of eight start
    // offsets.
    for (size_t length = 0; start + length <= data.size(); length += 13)
    {
      uint32_t r = 0xFFFFFFFFu;
      for (size_t i = start; i < start + length; ++i)
      {
        // The reference calculation: each byte enters at the top of the register, and a 1 shifted
        // out at the top brings in the polynomial 0x04C11DB7. The complement is taken only in the
        // comparison.
        r ^= uint32_t(static_cast<unsigned char>(data[i])) << 24;
        for (int bit = 0; bit < 8; ++bit)
          r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : (r << 1);
      }
      ASSERT_EQ(ComputeSetupChecksum(data.data() + start, length), ~r) << start << " " << length;
      // Long runs take the folding path (where the processor has it), also from a register
      // left by earlier bytes.
      SetupChecksum pieces;
      // At length 0 both pieces are empty; at 13 they are 3 and 10 bytes.
      const size_t head = std::min<size_t>(length, 3);
      pieces.UpdateChecksum(data.data() + start, head);
      pieces.UpdateChecksum(data.data() + start + head, length - head);
      ASSERT_EQ(pieces.ChecksumValue(), ~r) << start << " " << length << " in two pieces";
    }
  }
}

TEST(ChecksumList, HexNumbersReadLikeStrtoul)
{
  const struct
  {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"1a2b3c4d", 0x1A2B3C4Du}, {"  0x1A2B", 0x1A2Bu},     {"b c", 0xBu},      {"zz", 0u},
      {"", 0u},                  {"FFFFFFFF", 0xFFFFFFFFu}, {"100000000", 0xFFFFFFFFu},
      {"-1", 0xFFFFFFFFu},       {"0x", 0u},                {"\t+7f\r", 0x7Fu},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseChecksumHex(c.text), c.value) << '"' << c.text << '"';
}

TEST(ChecksumList, LinesNamesAndChecksums)
{
  // The name ends at the first space, so "a b c" is name "a" with number "b c". Lines without a
  // space are dropped, which leaves four of the six, and the last line needs no newline.
  const std::string text =
      "data\\Game.pak 1a2b3c4d\n"
      "onlyaname\n"
      "a b c\r\n"
      "\n"
      "bad xyz\n"
      "last 0xFF";
  const std::vector<CCrcFile> list = ParseChecksumList(text.data(), text.size());
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].name, "data\\Game.pak");
  EXPECT_EQ(list[0].crc, 0x1A2B3C4Du);
  EXPECT_EQ(list[1].name, "a");
  EXPECT_EQ(list[1].crc, 0xBu);
  EXPECT_EQ(list[2].name, "bad");  // unparsable: 0, and the check still goes on
  EXPECT_EQ(list[2].crc, 0u);
  EXPECT_EQ(list[3].name, "last");
  EXPECT_EQ(list[3].crc, 0xFFu);
}

TEST(ChecksumList, LongLineIsReadAsSeveralLines)
{
  // 1023 bytes fill the reader's buffer; the rest of the line comes as the next line.
  std::string text = std::string(1021, 'n') + " 1" + "2 3\n";
  const std::vector<CCrcFile> list = ParseChecksumList(text.data(), text.size());
  // 1021 letters, the space and "1" make up the 1023 bytes. Read as one line, the number would
  // have been 0x12.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, std::string(1021, 'n'));
  EXPECT_EQ(list[0].crc, 0x1u);
  EXPECT_EQ(list[1].name, "2");
  EXPECT_EQ(list[1].crc, 0x3u);
}

TEST(ChecksumList, NamesMatchIgnoringCaseAndGzSuffix)
{
  // The suffix may be on either name or on both, but only one is taken off: "x.gz.gz" becomes
  // "x.gz", which is not "x".
  EXPECT_TRUE(ChecksumNamesMatch("data\\Game.pak", "DATA\\GAME.PAK.gz"));
  EXPECT_TRUE(ChecksumNamesMatch("x.GZ", "X"));
  EXPECT_TRUE(ChecksumNamesMatch("x.gz", "x.gz"));
  EXPECT_FALSE(ChecksumNamesMatch("x.gzz", "x"));
  EXPECT_FALSE(ChecksumNamesMatch("x.gz.gz", "x"));
  EXPECT_FALSE(ChecksumNamesMatch("data\\a", "data\\b"));
}
