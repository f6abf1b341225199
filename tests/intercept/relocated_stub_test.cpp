// x86-64 relocation of a target's first instructions, on made-up addresses.
#include <gtest/gtest.h>

#include <vector>

#include "hex_bytes.h"
#include "jump_encoding.h"
#include "relocated_stub.h"
#include "x86_decoder.h"

namespace intercept {
namespace {

constexpr std::uint64_t kCode = 0x00007F0012340000ull;

struct Stub {
  std::vector<std::uint8_t> bytes;
  std::uint64_t address;
};

// Relocates `hex` (moving `length` bytes) from kCode to `address`; an empty stub when refused.
Stub Relocate(const char* hex, std::size_t length, std::uint64_t address) {
  std::vector<std::uint8_t> code = HexBytes(hex);
  code.resize(64, 0xCC);
  std::uint8_t out[kRelocatedStubCapacity];
  const std::size_t size = BuildRelocatedStub(code.data(), kCode, length, address, out, sizeof out);
  return Stub{std::vector<std::uint8_t>(out, out + size), address};
}

// Where the jump/call at `offset` of the stub goes, for the rel32 and the absolute forms.
std::uint64_t BranchDestination(const Stub& stub, std::size_t offset) {
  const std::uint8_t* at = stub.bytes.data() + offset;
  if (at[0] == 0xE9 || at[0] == 0xE8) return Rel32Destination(at, stub.address + offset);
  if (at[0] == 0x0F) return stub.address + offset + 6 + static_cast<std::int32_t>(LoadLe32(at + 2));
  if (at[0] == 0xFF && at[1] == 0x25) return LoadLe64(at + 6);
  if (at[0] == 0xFF && at[1] == 0x15) return LoadLe64(at + 8);
  ADD_FAILURE() << "no branch at " << offset;
  return 0;
}

TEST(RelocatedStub, MovesPlainInstructionsAndJumpsBack) {
  const Stub stub = Relocate("48 83 EC 78 48 8B 84 24 A8 00 00 00", 12, kCode + 0x10000);
  ASSERT_EQ(stub.bytes.size(), 12u + 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(stub.bytes.begin(), stub.bytes.begin() + 12),
            HexBytes("48 83 EC 78 48 8B 84 24 A8 00 00 00"));
  EXPECT_EQ(BranchDestination(stub, 12), kCode + 12);
}

TEST(RelocatedStub, RipRelativeOperandsKeepPointingAtTheSameData) {
  // mov rax, [rip+0x100] at kCode reads kCode + 7 + 0x100
  const std::uint64_t data = kCode + 7 + 0x100;
  for (std::uint64_t stub_address : {kCode - 0x40000000ull, kCode + 0x7FFF0000ull}) {
    const Stub stub = Relocate("48 8B 05 00 01 00 00", 7, stub_address);
    ASSERT_FALSE(stub.bytes.empty());
    const auto disp = static_cast<std::int32_t>(LoadLe32(stub.bytes.data() + 3));
    EXPECT_EQ(stub_address + 7 + static_cast<std::uint64_t>(static_cast<std::int64_t>(disp)), data);
  }
  // data 2 GiB below the target, stub 2 GiB above: no 32-bit displacement reaches
  EXPECT_TRUE(Relocate("48 8B 05 00 00 00 80", 7, kCode + 0x7FFF0000ull).bytes.empty());
  // the same with an immediate behind the displacement: mov dword [rip-0x80000000], 2
  EXPECT_TRUE(Relocate("C7 05 00 00 00 80 02 00 00 00", 10, kCode + 0x7FFF0000ull).bytes.empty());
}

struct BranchCase {
  const char* name;
  const char* hex;
  std::size_t moved;
  std::uint64_t stub_address;
  const char* head;           // first bytes of the re-encoded branch
  std::size_t branch_offset;  // where the jump/call proper starts (behind a skipping condition)
  std::uint64_t destination;
  std::size_t branch_size;    // re-encoded branch, including the skipping condition
};

const BranchCase kBranchCases[] = {
    {"call in reach", "E8 00 10 00 00", 5, kCode + 0x100000, "E8", 0, kCode + 5 + 0x1000, 5},
    {"call out of reach", "E8 00 00 00 80", 5, kCode + 0x7FFF0000ull, "FF 15 02 00 00 00 EB 08", 0,
     kCode + 5 - 0x80000000ull, 16},
    {"jump in reach", "E9 00 10 00 00", 5, kCode - 0x100000, "E9", 0, kCode + 5 + 0x1000, 5},
    {"jump out of reach", "E9 00 00 00 80", 5, kCode + 0x7FFF0000ull, "FF 25 00 00 00 00", 0,
     kCode + 5 - 0x80000000ull, 14},
    {"short conditional jump widened", "74 10 48 83 EC 28", 6, kCode + 0x100000, "0F 84", 0, kCode + 2 + 0x10, 6},
    {"conditional jump out of reach", "0F 85 00 00 00 80", 6, kCode + 0x7FFF0000ull, "74 0E FF 25", 2,
     kCode + 6 - 0x80000000ull, 16},
};

TEST(RelocatedStub, BranchesLeavingTheMovedBytesStillReachTheirDestination) {
  for (const BranchCase& c : kBranchCases) {
    const Stub stub = Relocate(c.hex, c.moved, c.stub_address);
    ASSERT_FALSE(stub.bytes.empty()) << c.name;
    const std::vector<std::uint8_t> head = HexBytes(c.head);
    EXPECT_EQ(std::vector<std::uint8_t>(stub.bytes.begin(), stub.bytes.begin() + head.size()), head) << c.name;
    EXPECT_EQ(BranchDestination(stub, c.branch_offset), c.destination) << c.name;

    // the instructions behind the branch follow unchanged, then the jump back
    Instruction first;
    std::vector<std::uint8_t> code = HexBytes(c.hex);
    code.resize(16, 0x90);
    ASSERT_TRUE(DecodeInstruction(code.data(), CpuMode::k64, &first));
    const std::size_t rest = c.moved - first.length;
    EXPECT_EQ(std::vector<std::uint8_t>(stub.bytes.begin() + c.branch_size, stub.bytes.begin() + c.branch_size + rest),
              std::vector<std::uint8_t>(code.begin() + first.length, code.begin() + c.moved))
        << c.name;
    EXPECT_EQ(BranchDestination(stub, c.branch_size + rest), kCode + c.moved) << c.name;
  }
}

TEST(RelocatedStub, RefusesWhatCannotBeMoved) {
  const struct {
    const char* name;
    const char* hex;
    std::size_t moved;
  } refused[] = {
      {"jrcxz", "E3 00 90 90 90", 5},
      {"loop", "E2 FE 90 90 90", 5},
      {"branch back into the moved bytes", "90 90 74 FD 90", 5},
      {"branch to the target itself", "48 85 C0 75 FB", 5},
      {"undecodable", "62 F1 7C 48 10 00", 6},
      {"instruction running past the moved bytes", "48 8B 84 24 A8 00 00 00", 5},
  };
  for (const auto& r : refused) EXPECT_TRUE(Relocate(r.hex, r.moved, kCode + 0x10000).bytes.empty()) << r.name;
}

}  // namespace
}  // namespace intercept
