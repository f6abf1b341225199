// Re-basing of 1-, 2- and 4-byte relative operands by the 32-bit copier, on made-up addresses.
#include <gtest/gtest.h>

#include <vector>

#include "hex_bytes.h"
#include "instruction_copier.h"

namespace intercept {
namespace {

struct CopyCase {
  const char* name;
  const char* source;
  std::uint32_t from;
  std::uint32_t to;
  std::uint32_t keep_begin;
  std::uint32_t keep_end;
  const char* expected;  // nullptr: refused
};

const CopyCase kCopyCases[] = {
    // jmp 0x1105 from 0x1000, copied to 0x5000: 0x1105 - 0x5005 = -0x3F00
    {"near jump", "E9 00 01 00 00", 0x1000, 0x5000, 0, 0, "E9 00 C1 FF FF"},
    {"near call", "E8 00 01 00 00", 0x1000, 0x5000, 0, 0, "E8 00 C1 FF FF"},
    {"conditional near jump", "0F 84 00 01 00 00", 0x1000, 0x0800, 0, 0, "0F 84 00 09 00 00"},
    // destination 0x10: the displacement wraps around the top of the address space
    {"wrapping displacement", "E9 0B F0 FF FF", 0x1000, 0xFFFFF000, 0, 0, "E9 0B 10 00 00"},
    {"short jump still in reach", "EB 10", 0x1000, 0x1080, 0, 0, "EB 90"},
    {"short conditional jump in reach", "74 10", 0x1040, 0x1000, 0, 0, "74 50"},
    {"short jump out of reach", "EB 10", 0x1000, 0x2000, 0, 0, nullptr},
    {"loop out of reach", "E2 FE", 0x1000, 0x1100, 0, 0, nullptr},
    {"loop in reach", "E2 FE", 0x1000, 0x1010, 0, 0, "E2 EE"},
    // jmp 0x1238 (16-bit IP) from 0x1000 copied to 0x3000: exact modulo 2^16
    {"16-bit near jump", "66 E9 34 02", 0x1000, 0x3000, 0, 0, "66 E9 34 E2"},
    {"branch inside the moved block keeps its displacement", "74 02", 0x1000, 0x9000, 0x1000, 0x1006, "74 02"},
    {"branch to the end of the block is re-based", "EB 03", 0x1001, 0x1041, 0x1000, 0x1006, "EB C3"},
    {"no relative operand", "8B 45 08", 0x1000, 0x9000, 0, 0, "8B 45 08"},
    {"absolute indirect jump is not re-based", "FF 25 78 56 34 12", 0x1000, 0x9000, 0, 0, "FF 25 78 56 34 12"},
    {"undecodable", "D6", 0x1000, 0x9000, 0, 0, nullptr},
};

TEST(Copier32, RebasesRelativeOperandsForTheNewAddress) {
  for (const CopyCase& c : kCopyCases) {
    std::vector<std::uint8_t> source = HexBytes(c.source);
    source.resize(32, 0x90);
    std::uint8_t out[32] = {};
    const std::size_t length = CopyRebased32(source.data(), c.from, out, c.to, c.keep_begin, c.keep_end);
    if (c.expected == nullptr) {
      EXPECT_EQ(length, 0u) << c.name;
      continue;
    }
    const std::vector<std::uint8_t> expected = HexBytes(c.expected);
    ASSERT_EQ(length, expected.size()) << c.name;
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + length), expected) << c.name;
  }
}

}  // namespace
}  // namespace intercept
