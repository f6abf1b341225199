// Intercepting and restoring live functions written as raw bytes: 32-bit x86 (under qemu-i386 in the
// linux32 tree) and x86-64 (native and under wine64).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "executable_buffer.h"
#include "intercept.h"
#include "jump_encoding.h"

#if defined(__i386__) || defined(_M_IX86)
#include "instruction_copier.h"
#endif

namespace {

using IntFn = int (*)();
using I64Fn = std::int64_t (*)();

struct HookState {
  InterceptTrampoline* trampoline = nullptr;
  int calls = 0;
};
HookState g_first;
HookState g_second;

int FirstReplacement() {
  ++g_first.calls;
  return TrampolineAs<IntFn>(g_first.trampoline)() + 1000;
}

int SecondReplacement() {
  ++g_second.calls;
  return TrampolineAs<IntFn>(g_second.trampoline)() + 20000;
}

void* Address(int (*f)()) { return reinterpret_cast<void*>(f); }

#if defined(__x86_64__) || defined(_M_X64)
std::int64_t WideReplacement() {
  ++g_first.calls;
  return TrampolineAs<I64Fn>(g_first.trampoline)();
}

void* Address(std::int64_t (*f)()) { return reinterpret_cast<void*>(f); }
#endif

// Raw functions in one executable page; each returns a known value in eax/rax.
enum Offset : std::size_t {
  kPlain = 0x000,      // returns 42; the first instructions are exactly 5 bytes
  kFramed = 0x040,     // returns 7; the first instructions are longer than 5 bytes
  kReturn = 0x080,     // a lone ret
  kCalls = 0x0C0,      // call helper (returns 5), add eax, 1 -> 6
  kHelper = 0x100,
  kJumps = 0x140,      // jmp body (returns 9): an already intercepted function
  kBody = 0x180,
  kShortJcc = 0x1C0,   // xor eax, eax; je +6; mov eax, 1; ret; mov eax, 2; ret -> 2
  kForeign = 0x200,    // someone else's replacement: returns 77
  kRipLoad = 0x240,    // x86-64: mov rax, [rip -> kData]; ret
  kRipLea = 0x280,     // x86-64: lea rax, [rip -> kData]; ret
  kLoop = 0x2C0,       // x86-64: jrcxz first - refused
  kBranchBack = 0x300, // x86-64: a branch back into the first bytes - refused
  kData = 0x400,
  kNearTrampoline = 0x1C0 + 0x40,  // 32-byte trampoline within short-jump reach of kShortJcc
};

#if defined(__x86_64__) || defined(_M_X64)
constexpr const char* kPlainBytes = "53 48 83 EC 20 B8 2A 00 00 00 48 83 C4 20 5B C3";
constexpr const char* kFramedBytes = "55 48 89 E5 48 83 EC 10 B8 07 00 00 00 C9 C3";
constexpr std::size_t kFramedMoved = 8;
#else
constexpr const char* kPlainBytes = "8B FF 55 8B EC B8 2A 00 00 00 5D C3";
constexpr const char* kFramedBytes = "55 8B EC 83 EC 10 B8 07 00 00 00 8B E5 5D C3";
constexpr std::size_t kFramedMoved = 6;
#endif

class LiveIntercept : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(code_.ok());
    code_.Put(kPlain, kPlainBytes);
    code_.Put(kFramed, kFramedBytes);
    code_.Put(kReturn, "C3");
    code_.Put(kCalls, "E8 00 00 00 00 83 C0 01 C3");
    ExecutableBuffer::PutRel32(code_.at(kCalls + 1), code_.at(kHelper));
    code_.Put(kHelper, "B8 05 00 00 00 C3");
    code_.Put(kJumps, "E9 00 00 00 00");
    ExecutableBuffer::PutRel32(code_.at(kJumps + 1), code_.at(kBody));
    code_.Put(kBody, "B8 09 00 00 00 C3");
    code_.Put(kShortJcc, "31 C0 74 06 B8 01 00 00 00 C3 B8 02 00 00 00 C3");
    code_.Put(kForeign, "B8 4D 00 00 00 C3");
    code_.Put(kRipLoad, "48 8B 05 00 00 00 00 C3");
    ExecutableBuffer::PutRel32(code_.at(kRipLoad + 3), code_.at(kData));
    code_.Put(kRipLea, "48 8D 05 00 00 00 00 C3");
    ExecutableBuffer::PutRel32(code_.at(kRipLea + 3), code_.at(kData));
    code_.Put(kLoop, "E3 00 90 90 90 C3");
    code_.Put(kBranchBack, "90 90 74 FD 90 C3");
    code_.Put(kData, "88 77 66 55 44 33 22 11");
    g_first = HookState{first_.get(), 0};
    g_second = HookState{second_.get(), 0};
  }

  void* fn(std::size_t offset) { return code_.at(offset); }
  int Call(std::size_t offset) { return reinterpret_cast<IntFn>(code_.at(offset))(); }

  // Where the jump written at `offset` leads, following an x86-64 relay to the replacement.
  std::uintptr_t JumpDestination(std::size_t offset) {
    const std::uint8_t* at = code_.at(offset);
    EXPECT_EQ(at[0], 0xE9);
    const auto d = static_cast<std::uintptr_t>(
        intercept::Rel32Destination(at, reinterpret_cast<std::uintptr_t>(at)));
#if defined(__x86_64__) || defined(_M_X64)
    const auto* relay = reinterpret_cast<const std::uint8_t*>(d);
    EXPECT_TRUE(intercept::IsAbsoluteJump(relay));
    return static_cast<std::uintptr_t>(intercept::LoadLe64(relay + 6));
#else
    return d;
#endif
  }

  // Intercepting `offset` fails with `error` and leaves the bytes alone.
  void ExpectRefused(std::size_t offset, std::uint32_t error) {
    const std::vector<std::uint8_t> before = BytesAt(fn(offset), 16);
    EXPECT_FALSE(InterceptFunction(fn(offset), Address(FirstReplacement), first_.get()));
    EXPECT_EQ(InterceptLastError(), error);
    EXPECT_EQ(BytesAt(fn(offset), 16), before);
  }

  ExecutableBuffer code_;
  std::unique_ptr<InterceptTrampoline> first_{new InterceptTrampoline()};
  std::unique_ptr<InterceptTrampoline> second_{new InterceptTrampoline()};
};

TEST_F(LiveIntercept, ReplacementRunsAndReachesTheOriginalThroughTheTrampoline) {
  const struct {
    std::size_t offset;
    int result;
    std::size_t moved;
  } cases[] = {
      {kPlain, 42, 5},                  // exactly 5 bytes: no filler
      {kFramed, 7, kFramedMoved},       // longer: int3 filler behind the jump
      {kCalls, 6, 5},                   // a relative call among the moved bytes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    g_first.calls = 0;
    const std::vector<std::uint8_t> original = BytesAt(fn(c.offset), 16);
    ASSERT_TRUE(InterceptFunction(fn(c.offset), Address(FirstReplacement), first_.get()));
    EXPECT_EQ(first_->bytes[31], c.moved);
    EXPECT_EQ(JumpDestination(c.offset), reinterpret_cast<std::uintptr_t>(Address(FirstReplacement)));
    EXPECT_EQ(BytesAt(code_.at(c.offset + 5), c.moved - 5), std::vector<std::uint8_t>(c.moved - 5, 0xCC));
    EXPECT_EQ(BytesAt(code_.at(c.offset + c.moved), 16 - c.moved),
              std::vector<std::uint8_t>(original.begin() + static_cast<std::ptrdiff_t>(c.moved), original.end()));

    EXPECT_EQ(Call(c.offset), c.result + 1000);
    EXPECT_EQ(g_first.calls, 1);

    ASSERT_TRUE(RestoreFunction(first_.get(), Address(FirstReplacement)));
    EXPECT_EQ(BytesAt(fn(c.offset), 16), original);
    EXPECT_EQ(Call(c.offset), c.result);
    EXPECT_EQ(g_first.calls, 1);
  }
}

// A trampoline from NewTrampoline is zeroed, alone on its page, and serves like any other block.
TEST_F(LiveIntercept, TrampolineOnAPageOfItsOwnServesLikeAnyBlock) {
  InterceptTrampoline* own = NewTrampoline();
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(own) % 4096, 0u);
  EXPECT_EQ(BytesAt(own->bytes, sizeof own->bytes), std::vector<std::uint8_t>(sizeof own->bytes, 0));
  g_first = HookState{own, 0};
  ASSERT_TRUE(InterceptFunction(fn(kPlain), Address(FirstReplacement), own));
  EXPECT_EQ(Call(kPlain), 1042);
  EXPECT_EQ(g_first.calls, 1);
  EXPECT_TRUE(RestoreFunction(own, Address(FirstReplacement)));
  EXPECT_EQ(Call(kPlain), 42);
  DeleteTrampoline(own);
}

TEST_F(LiveIntercept, EntriesThatCannotTakeTheJumpAreRefused) {
  ExpectRefused(kReturn, kInterceptErrorInvalidData);
  EXPECT_FALSE(InterceptFunction(nullptr, Address(FirstReplacement), first_.get()));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidParameter);
  EXPECT_FALSE(InterceptFunction(fn(kPlain), nullptr, first_.get()));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidParameter);
  EXPECT_FALSE(InterceptFunction(fn(kPlain), Address(FirstReplacement), nullptr));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidParameter);
}

TEST_F(LiveIntercept, DoubleInterceptionRestoredInReverseOrderGivesBackTheOriginalBytes) {
  const std::vector<std::uint8_t> original = BytesAt(fn(kJumps), 5);
  ASSERT_TRUE(InterceptFunction(fn(kJumps), Address(FirstReplacement), first_.get()));
  EXPECT_EQ(first_->bytes[31], 5);
  ASSERT_TRUE(InterceptFunction(fn(kJumps), Address(SecondReplacement), second_.get()));
  EXPECT_EQ(second_->bytes[31], 5);

  // second -> its trampoline -> first -> its trampoline -> the original jump's destination
  EXPECT_EQ(Call(kJumps), 9 + 1000 + 20000);
  EXPECT_EQ(g_first.calls, 1);
  EXPECT_EQ(g_second.calls, 1);

  // The first interception is no longer the one at the target.
  const std::vector<std::uint8_t> twice = BytesAt(fn(kJumps), 5);
  EXPECT_FALSE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidAccess);
  EXPECT_EQ(BytesAt(fn(kJumps), 5), twice);

  ASSERT_TRUE(RestoreFunction(second_.get(), Address(SecondReplacement)));
  EXPECT_EQ(Call(kJumps), 9 + 1000);
  ASSERT_TRUE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_EQ(BytesAt(fn(kJumps), 5), original);
  EXPECT_EQ(Call(kJumps), 9);
}

TEST_F(LiveIntercept, RestoreRefusesBlocksAndTargetsThatAreNotItsOwn) {
  InterceptTrampoline empty{};
  EXPECT_FALSE(RestoreFunction(&empty, Address(FirstReplacement)));  // byte 31 is 0
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidHandle);
  EXPECT_FALSE(RestoreFunction(nullptr, Address(FirstReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidHandle);

  const std::vector<std::uint8_t> original = BytesAt(fn(kPlain), 16);
  ASSERT_TRUE(InterceptFunction(fn(kPlain), Address(FirstReplacement), first_.get()));
  const std::vector<std::uint8_t> ours = BytesAt(fn(kPlain), 16);

  // Someone else redirects the target to their own code: the restore keeps its hands off.
  code_.Put(kPlain, "E9 00 00 00 00");
  ExecutableBuffer::PutRel32(code_.at(kPlain + 1), code_.at(kForeign));
  const std::vector<std::uint8_t> foreign = BytesAt(fn(kPlain), 16);
  EXPECT_FALSE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidAccess);
  EXPECT_EQ(BytesAt(fn(kPlain), 16), foreign);
  EXPECT_EQ(Call(kPlain), 77);

  // A different replacement than the one installed.
  std::memcpy(fn(kPlain), ours.data(), ours.size());
  EXPECT_FALSE(RestoreFunction(first_.get(), Address(SecondReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidAccess);

  // The target no longer begins with a jump at all.
  code_.Put(kPlain, "90 90 90 90 90");
  EXPECT_FALSE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidBlock);

  std::memcpy(fn(kPlain), ours.data(), ours.size());
  ASSERT_TRUE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_EQ(BytesAt(fn(kPlain), 16), original);
}

#if defined(__x86_64__) || defined(_M_X64)

TEST_F(LiveIntercept, ShortConditionalJumpIsWidenedInTheRelocatedCode) {
  const std::vector<std::uint8_t> original = BytesAt(fn(kShortJcc), 16);
  ASSERT_TRUE(InterceptFunction(fn(kShortJcc), Address(FirstReplacement), first_.get()));
  EXPECT_EQ(first_->bytes[31], 9);
  EXPECT_EQ(Call(kShortJcc), 2 + 1000);
  ASSERT_TRUE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_EQ(BytesAt(fn(kShortJcc), 16), original);
}

TEST_F(LiveIntercept, RipRelativeOperandsStillReachTheirDataFromTheRelocatedCode) {
  const std::int64_t value = 0x1122334455667788;
  const auto address = static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(code_.at(kData)));
  const struct {
    std::size_t offset;
    std::int64_t expected;
  } cases[] = {{kRipLoad, value}, {kRipLea, address}};
  for (const auto& c : cases) {
    g_first.calls = 0;
    ASSERT_TRUE(InterceptFunction(fn(c.offset), Address(WideReplacement), first_.get()));
    EXPECT_EQ(reinterpret_cast<I64Fn>(fn(c.offset))(), c.expected);
    EXPECT_EQ(g_first.calls, 1);
    ASSERT_TRUE(RestoreFunction(first_.get(), Address(WideReplacement)));
    EXPECT_EQ(reinterpret_cast<I64Fn>(fn(c.offset))(), c.expected);
  }
}

TEST_F(LiveIntercept, InstructionsThatCannotBeMovedAreRefused) {
  ExpectRefused(kLoop, kInterceptErrorInvalidData);
  ExpectRefused(kBranchBack, kInterceptErrorInvalidData);
}

TEST_F(LiveIntercept, RestoreRefusesAForgedTrampolineAndASecondRestore) {
  // Looks like one of ours but names no slot the engine handed out.
  InterceptTrampoline forged{};
  intercept::WriteAbsoluteJump(forged.bytes, reinterpret_cast<std::uintptr_t>(code_.at(kPlain)));
  intercept::StoreLe64(forged.bytes + 14, reinterpret_cast<std::uintptr_t>(code_.at(kData)));
  forged.bytes[31] = 5;
  EXPECT_FALSE(RestoreFunction(&forged, Address(FirstReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidHandle);

  ASSERT_TRUE(InterceptFunction(fn(kPlain), Address(FirstReplacement), first_.get()));
  ASSERT_TRUE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_FALSE(RestoreFunction(first_.get(), Address(FirstReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidHandle);
}

#else  // 32-bit x86

TEST_F(LiveIntercept, ShortConditionalJumpMovesOnlyWhereItStillReaches) {
  // From a heap trampoline the re-based 1-byte displacement would not reach: refused, nothing written.
  ExpectRefused(kShortJcc, kInterceptErrorInvalidData);

  // A trampoline a few bytes away keeps the short jump in reach.
  auto* near = reinterpret_cast<InterceptTrampoline*>(code_.at(kNearTrampoline));
  g_first.trampoline = near;
  const std::vector<std::uint8_t> original = BytesAt(fn(kShortJcc), 16);
  ASSERT_TRUE(InterceptFunction(fn(kShortJcc), Address(FirstReplacement), near));
  EXPECT_EQ(near->bytes[31], 9);
  EXPECT_EQ(near->bytes[2], 0x74);
  EXPECT_EQ(near->bytes[3], static_cast<std::uint8_t>(kShortJcc + 10 - (kNearTrampoline + 4)));
  EXPECT_EQ(Call(kShortJcc), 2 + 1000);
  ASSERT_TRUE(RestoreFunction(near, Address(FirstReplacement)));
  EXPECT_EQ(BytesAt(fn(kShortJcc), 16), original);
}

TEST_F(LiveIntercept, CopyBackThatDoesNotAddUpFailsWithInvalidDataAndWritesNothing) {
  ASSERT_TRUE(InterceptFunction(fn(kPlain), Address(FirstReplacement), first_.get()));
  const std::vector<std::uint8_t> ours = BytesAt(fn(kPlain), 16);

  // Byte 31 says 3 and a jump back to the target sits at byte 3, but the instruction at byte 0 is 5 long.
  auto* damaged = reinterpret_cast<InterceptTrampoline*>(code_.at(kNearTrampoline));
  code_.Put(kNearTrampoline, "B8 00 00");
  intercept::WriteRel32(damaged->bytes + 3, intercept::kOpJmpRel32, reinterpret_cast<std::uintptr_t>(damaged->bytes + 3),
                        reinterpret_cast<std::uintptr_t>(code_.at(kPlain + 3)));
  damaged->bytes[31] = 3;
  EXPECT_FALSE(RestoreFunction(damaged, Address(FirstReplacement)));
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidData);
  EXPECT_EQ(BytesAt(fn(kPlain), 16), ours);

  ASSERT_TRUE(RestoreFunction(first_.get(), Address(FirstReplacement)));
}

TEST(Copier, CopiesOneInstructionAndReturnsTheNextSourceAddress) {
  ExecutableBuffer code;
  ASSERT_TRUE(code.ok());
  std::uint8_t* jump = code.Put(0, "E9 00 00 00 00 90");
  ExecutableBuffer::PutRel32(jump + 1, code.at(0x800));
  std::uint8_t* copy = code.at(0x100);
  EXPECT_EQ(intercept::CopyInstruction(jump, copy), jump + 5);
  EXPECT_EQ(intercept::Rel32Destination(copy, reinterpret_cast<std::uintptr_t>(copy)),
            reinterpret_cast<std::uintptr_t>(code.at(0x800)));

  EXPECT_EQ(intercept::CopyInstruction(nullptr, copy), nullptr);
  EXPECT_EQ(InterceptLastError(), kInterceptErrorInvalidData);
}

#endif

}  // namespace
