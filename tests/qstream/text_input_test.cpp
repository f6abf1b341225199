// Text input with byte-order detection.
#include "QIStream.h"
#include "TextInput.h"
#include "qstream_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string Utf8Of(const std::string& fileBytes)
{
  QIStrStream in(fileBytes.data(), fileBytes.size());
  QIStreamDataSource converted;
  // The result refers to either in or converted, so both must live as long as text is read.
  QIStream& text = OpenTextAsUtf8(in, converted);
  std::string got;
  // get answers bytes as non-negative numbers and a negative one at the end, so a zero byte or one
  // above 0x7F does not stop the loop.
  for (int b; (b = text.get()) >= 0;) got += char(b);
  return got;
}

std::string Bytes(std::initializer_list<int> list)
{
  std::string s;
  for (int b : list) s += char(b);
  return s;
}
} // namespace

TEST(TextInput, ByteOrderMarks)
{
  // The pair D83D DE00 is U+1F600, four bytes in UTF-8. A lone half or an odd last byte becomes
  // U+FFFD, the bytes EF BF BD. Incomplete marks such as EF BB must come back as ordinary text, so
  // bytes read while looking for a mark may not be lost.
  const struct
  {
    const char* name;
    std::string file;
    std::string text;
  } cases[] = {
      {"UTF-16 LE", Bytes({0xFF, 0xFE, 'a', 0, 'b', 0, 'c', 0}), "abc"},
      {"UTF-16 BE", Bytes({0xFE, 0xFF, 0, 'a', 0, 'b', 0, 'c'}), "abc"},
      {"UTF-16 LE, non-ASCII", Bytes({0xFF, 0xFE, 0xE9, 0x00, 0xAC, 0x20}), "\xC3\xA9\xE2\x82\xAC"},
      {"UTF-16 LE, surrogate pair", Bytes({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
      {"UTF-16 LE, lone low surrogate", Bytes({0xFF, 0xFE, 0x00, 0xDE, 'x', 0}), "\xEF\xBF\xBDx"},
      {"UTF-16 LE, high surrogate at end", Bytes({0xFF, 0xFE, 'x', 0, 0x3D, 0xD8}), "x\xEF\xBF\xBD"},
      {"UTF-16 LE, odd trailing byte", Bytes({0xFF, 0xFE, 'x', 0, 'y'}), "x\xEF\xBF\xBD"},
      {"UTF-16 LE, mark only", Bytes({0xFF, 0xFE}), ""},
      {"UTF-8 mark", Bytes({0xEF, 0xBB, 0xBF, 'h', 'i'}), "hi"},
      {"UTF-8 mark only", Bytes({0xEF, 0xBB, 0xBF}), ""},
      {"EF BB without BF", Bytes({0xEF, 0xBB, 0x41}), Bytes({0xEF, 0xBB, 0x41})},
      {"EF BB at the end", Bytes({0xEF, 0xBB}), Bytes({0xEF, 0xBB})},
      {"lone FF", Bytes({0xFF}), Bytes({0xFF})},
      {"FF without FE", Bytes({0xFF, 'a', 'b'}), Bytes({0xFF, 'a', 'b'})},
      {"plain text", "plain", "plain"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Of(c.file), c.text) << c.name;
}

TEST(TextInput, SurrogatePairAcrossTheConversionChunks)
{
  // After the mark, the first 4096-byte chunk ends between the two halves of a pair.
  std::string file = Bytes({0xFF, 0xFE});
  std::string expected;
  // The mark and 2047 letters take 2 + 4094 = 4096 bytes. If the chunks are counted after the
  // mark, the letters take 4094 and the high half the last two.
  for (int i = 0; i < 2047; ++i)
  {
    file += Bytes({'a', 0});
    expected += 'a';
  }
  file += Bytes({0x3D, 0xD8, 0x00, 0xDE, 'z', 0});
  expected += "\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf8Of(file), expected);
}

TEST(TextInput, UnchangedStreamsAreTheGivenStream)
{
  TempFolder temp;
  std::string path = temp.Write("mark.txt", Bytes({0xEF, 0xBB, 0xBF, 'k', '=', '1'}));
  QIFStream in(path.c_str());
  QIStreamDataSource converted;
  QIStream& text = OpenTextAsUtf8(in, converted);
  EXPECT_EQ(&text, &in);
  // Nothing is converted for UTF-8; the stream is only left standing after the three mark bytes,
  // with "k=1" to read.
  EXPECT_EQ(text.tellg(), 3);
  EXPECT_EQ(text.rest(), 3);

  std::string wide = temp.Write("wide.txt", Bytes({0xFE, 0xFF, 0, 'k'}));
  QIFStream in16(wide.c_str());
  QIStream& text16 = OpenTextAsUtf8(in16, converted);
  // UTF-16 does need converting, so here the text comes from the second object, which the first
  // call left free for use.
  EXPECT_EQ(&text16, &converted);
  EXPECT_EQ(text16.get(), 'k');
  EXPECT_EQ(text16.get(), -1);
}

TEST(TextInput, MissingFileStaysFailed)
{
  TempFolder temp;
  QIFStream in(temp.Path("missing.txt").c_str());
  QIStreamDataSource converted;
  QIStream& text = OpenTextAsUtf8(in, converted);
  // Looking for a mark must not clear the failed state, or a missing file would pass for an empty
  // one.
  EXPECT_TRUE(text.fail());
  EXPECT_EQ(text.get(), -1);
}
