/*
 * Tests QIGzStream, which unpacks gzip data from another stream and passes anything else through
 * as it is. Input comes from a stored fixture, from zlib's own gzip writer and from Member, which
 * wraps raw deflate data in a hand-made header and trailer so that single fields can be damaged.
 * Decode reads it all in chunks of a chosen size and then asks for the fail state and the error.
 */
#include "bank_fixtures.h"
#include "bank_test_support.h"
#include "gz_stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

// Decodes everything through a QIGzStream, `chunk` bytes per read.
std::string Decode(const std::string& input, size_t chunk, bool* failed = nullptr, LSError* error = nullptr)
{
  QIStrStream source(input.data(), input.size());
  QIGzStream gz(source);
  std::string out;
  std::vector<char> buf(chunk);
  for (size_t got; (got = gz.read(buf.data(), buf.size())) > 0;)
    out.append(buf.data(), got);
  // Damage ends the loop the same way as the end of the data, with a read of 0, so only the fail
  // state tells them apart.
  if (failed)
    *failed = gz.fail();
  if (error)
    *error = gz.GetError();
  return out;
}

std::string RawDeflate(const std::string& data)
{
  z_stream z{};
  // Negative window bits make zlib leave out its own header and checksum, since Member supplies
  // the gzip ones. The output has at least deflateBound bytes, so a single call with Z_FINISH can
  // complete.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void PutU32(std::string& out, uint32_t v)
{
  // Lowest byte first, as the gzip trailer stores its CRC and length.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(v >> (8 * i)));
}

// One gzip member with the given flag byte; optional fields are filled in for the
// flags that ask for them. `crcDelta` damages the stored CRC.
std::string Member(const std::string& data, unsigned char flags, uint32_t crcDelta = 0, unsigned char method = 8)
{
  // The fixed header is 10 bytes: two magic bytes, method, flags, then time, extra flags and
  // system. The optional fields must follow in the order extra, name, comment, header CRC, which
  // is not the order of their flag bits.
  std::string out = {'\x1f', '\x8b', static_cast<char>(method), static_cast<char>(flags)};
  out += std::string("\x01\x02\x03\x04\x00\x03", 6);
  if (flags & 0x04)
  {
    // The extra field starts with its length in two bytes, low byte first: 5 for "extra".
    out += std::string("\x05\x00", 2);
    out += "extra";
  }
  if (flags & 0x08)
    out += std::string("name.txt\0", 9);
  if (flags & 0x10)
    out += std::string("a comment\0", 10);
  if (flags & 0x02)
    out += "hc";
  out += RawDeflate(data);
  PutU32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()),
                                          static_cast<uInt>(data.size()))) +
                  crcDelta);
  PutU32(out, static_cast<uint32_t>(data.size()));
  return out;
}

}  // namespace

TEST(QIGzStream, TwoMembersFromGzipYieldBoth)
{
  const std::string fixture(reinterpret_cast<const char*>(kTwoMembersGz), sizeof kTwoMembersGz);
  const std::string expected =
      "The first member of a two-member gzip file.\n"
      "And here is the second member, compressed on its own.\n";
  // One byte per read makes each call resume in the middle of a member, while 4096 takes in the
  // end of one and the start of the next.
  for (size_t chunk : {1u, 7u, 4096u})
  {
    bool failed = true;
    EXPECT_EQ(Decode(fixture, chunk, &failed), expected) << chunk;
    EXPECT_FALSE(failed);
  }
}

TEST(QIGzStream, DataThatIsNotGzipPassesThroughUnchanged)
{
  const std::string big = PseudoRandomBytes(10000, 3);
  // Both magic bytes are needed. A lone 0x1f, or one followed by 0x8a, has to come out again
  // although the reader looked at it to decide.
  const std::string cases[] = {"", "x", std::string("\x1f", 1), std::string("\x1f\x8a rest", 7), "plain text\n",
                               big.substr(1) /* may start with anything but the magic */};
  for (const std::string& input : cases)
  {
    // Random bytes could happen to start with the magic, and would then rightly be treated as
    // gzip.
    if (input.size() >= 2 && input[0] == '\x1f' && input[1] == '\x8b')
      continue;
    bool failed = true;
    EXPECT_EQ(Decode(input, 3000, &failed), input) << input.size();
    EXPECT_FALSE(failed);
  }
}

TEST(QIGzStream, HeaderFieldsAndMemberChecks)
{
  const std::string data = "payload payload payload";
  const struct
  {
    const char* what;
    std::string input;
    std::string output;
    bool fails;
    LSError error;
  } cases[] = {
      {"no optional fields", Member(data, 0), data, false, LSOK},
      {"extra, name, comment, header crc", Member(data, 0x1E), data, false, LSOK},
      {"three members", Member("a", 0x08) + Member("", 0) + Member("b", 0x04), "ab", false, LSOK},
      {"trailing bytes after the member are ignored", Member(data, 0) + "junk", data, false, LSOK},
      {"crc mismatch", Member(data, 0, 1), data, true, LSBadFile},
      {"crc mismatch in the second member", Member("a", 0) + Member("b", 0, 5), "ab", true, LSBadFile},
      {"reserved flag bit", Member(data, 0x20), "", true, LSStructure},
      {"method other than deflate", Member(data, 0, 0, 7), "", true, LSStructure},
      {"cut in the header", Member(data, 0x08).substr(0, 12), "", true, LSStructure},
      {"cut in the deflate data", Member(data, 0).substr(0, 14), "", true, LSStructure},
      {"cut in the trailer", Member(data, 0).substr(0, Member(data, 0).size() - 6), data, true, LSStructure},
      {"damaged deflate data", std::string("\x1f\x8b\x08\0\0\0\0\0\0\0\xff\xff\xff\xff", 14), "", true,
       LSStructure},
  };
  for (const auto& c : cases)
  {
    bool failed = false;
    LSError error = LSOK;
    const std::string out = Decode(c.input, 4096, &failed, &error);
    // Output is compared only where success is expected; for the other rows just the fail state
    // and the error count.
    if (!c.fails)
    {
      EXPECT_EQ(out, c.output) << c.what;
    }
    EXPECT_EQ(failed, c.fails) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(QIGzStream, LargeMembersAcrossManyInputBuffers)
{
  // Made by zlib's own gzip writer: an independent producer of the format.
  std::string data;
  for (int i = 0; i < 3000; ++i)
    data += "line " + std::to_string(i * 7919) + " of a file that crosses many 4096-byte buffers\n";
  // Random bytes do not shrink, which keeps the packed size well above the few buffers asserted
  // below.
  data += PseudoRandomBytes(20000, 11);
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string gz(deflateBound(&z, static_cast<uLong>(data.size())) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(&data[0]);
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&gz[0]);
  z.avail_out = static_cast<uInt>(gz.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  gz.resize(z.total_out);
  deflateEnd(&z);
  ASSERT_GT(gz.size(), 3 * kGzInputBufferSize);

  bool failed = true;
  // Two equal members back to back put the second header wherever the first happens to end, so it
  // need not start at the edge of an input buffer. The large chunk makes a single read refill the
  // input several times.
  EXPECT_EQ(Decode(gz + gz, 65536, &failed), data + data);
  EXPECT_FALSE(failed);
}

TEST(QIGzStream, GzSuffixIgnoresCase)
{
  EXPECT_TRUE(HasGzSuffix("data\\a.gz"));
  EXPECT_TRUE(HasGzSuffix("A.GZ"));
  // The name has to end in the suffix, dot included.
  EXPECT_FALSE(HasGzSuffix("a.gzip"));
  EXPECT_FALSE(HasGzSuffix("gz"));
}
