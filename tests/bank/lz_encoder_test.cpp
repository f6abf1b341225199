/*
 * Checks LzEncode by passing its blocks to both overloads of ssCompress::Decode, one reading from
 * memory and one from a stream, and comparing the result with the input. The round trips run over
 * small, repetitive and random inputs, with default and with greedy options. Two further tests
 * cover what a round trip cannot show: how small the output gets, and the exact bytes of a tiny
 * block.
 */
#include "bank_fixtures.h"
#include "bank_test_support.h"
#include "lz_encoder.h"

#include <gtest/gtest.h>

#include "QStream.h"

namespace {

// Decodes through both decoder variants the installer could use and checks the result.
void ExpectRoundTrip(const std::string& data, const char* what, const LzEncoderOptions& options = LzEncoderOptions())
{
  const std::vector<uint8_t> packed = LzEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), options);
  unsigned char window[ssCompress::WindowSize];
  std::string out(data.size(), '\0');
  ASSERT_TRUE(ssCompress::Decode(window, static_cast<long>(data.size()), packed.data(), packed.size(),
                                 reinterpret_cast<unsigned char*>(&out[0])))
      << what;
  EXPECT_TRUE(out == data) << what;

  QIStrStream in(packed.data(), packed.size());
  std::string fromStream(data.size(), '\0');
  // The window still holds what the first decode left in it, and before that it was uninitialised,
  // so Decode has to set up its own starting contents.
  ASSERT_TRUE(ssCompress::Decode(window, static_cast<long>(data.size()), in,
                                 reinterpret_cast<unsigned char*>(&fromStream[0])))
      << what;
  EXPECT_TRUE(fromStream == data) << what;
  // The block is exactly as long as the decoder reads.
  EXPECT_EQ(in.rest(), 0) << what;
}

std::string RepeatedText(size_t size)
{
  std::string text(reinterpret_cast<const char*>(kEncoderSourceText), sizeof kEncoderSourceText);
  std::string out;
  // Appends whole copies until there is enough, then cuts, so the text repeats with the length of
  // the source array as its period.
  while (out.size() < size)
    out += text;
  return out.substr(0, size);
}

}  // namespace

TEST(LzEncoder, RoundTripsOnEdgeSizesAndPatterns)
{
  const std::string text = RepeatedText(100000);
  const struct
  {
    const char* what;
    std::string data;
  } cases[] = {
      {"one byte", "a"},
      {"two bytes", "ab"},
      {"three equal bytes", "aaa"},
      {"eight literals: the block ends with a full group of flags", "abcdefgh"},
      {"sixteen literals", "abcdefghijklmnop"},
      {"18 equal bytes", std::string(18, 'z')},
      {"19 equal bytes", std::string(19, 'z')},
      {"leading spaces reuse the initial window", std::string(40, ' ') + "x" + std::string(4100, ' ')},
      {"window size", RepeatedText(4096)},
      {"window size plus one", RepeatedText(4097)},
      {"long run", std::string(100000, '\0')},
      {"text", text},
      {"random", PseudoRandomBytes(70000, 5)},
      {"random long enough to search at the sparsest step", PseudoRandomBytes(200000, 6)},
      {"random then its repeat beyond the window", PseudoRandomBytes(5000, 9) + PseudoRandomBytes(5000, 9)},
      {"period just inside the window", PseudoRandomBytes(4095, 2) + PseudoRandomBytes(4095, 2)},
      {"all byte values", [] {
         // 7 is odd, so c * 7 runs through every byte value once per row of 256, and r shifts each
         // row by one. The result is 40 * 256 = 10240 bytes.
         std::string s;
         for (int r = 0; r < 40; ++r)
           for (int c = 0; c < 256; ++c)
             s.push_back(static_cast<char>((c * 7 + r) & 0xFF));
         return s;
       }()},
  };
  for (const auto& c : cases)
  {
    ExpectRoundTrip(c.data, c.what);
    // Other search settings may choose other matches and give a different block, but it has to
    // decode to the same data.
    LzEncoderOptions greedy;
    greedy.lazyMatching = false;
    greedy.maxChainLength = 4;
    ExpectRoundTrip(c.data, c.what, greedy);
  }
}

TEST(LzEncoder, CompressesRealDataAndEmptyInputGivesAnEmptyBlock)
{
  const std::string text(reinterpret_cast<const char*>(kEncoderSourceText), sizeof kEncoderSourceText);
  const std::vector<uint8_t> packed = LzEncode(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_LT(packed.size(), text.size() * 7 / 10);
  const std::string runs(50000, 'a');
  // For 50000 equal bytes the block must stay below 6250 bytes.
  EXPECT_LT(LzEncode(reinterpret_cast<const uint8_t*>(runs.data()), runs.size()).size(), runs.size() / 8);
  EXPECT_TRUE(LzEncode(nullptr, 0).empty());
}

TEST(LzEncoder, KnownBlockForThreeLiterals)
{
  const std::string abc = "abc";
  const std::vector<uint8_t> packed = LzEncode(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
  // 0x07 has its three low bits set, one per literal. The last four bytes, read little-endian, are
  // 0x126 = 294, which equals 97 + 98 + 99, the sum of the three letters.
  const std::vector<uint8_t> expected = {0x07, 'a', 'b', 'c', 0x26, 0x01, 0x00, 0x00};
  EXPECT_EQ(packed, expected);
}
