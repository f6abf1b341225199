// The interception steps for x86-64. A 5-byte jump at the target can only reach +-2 GiB, so
// the moved instructions and a relay to the replacement live in a slot allocated near the target; the
// caller's 32-byte trampoline jumps on to the moved instructions.
//
// Trampoline:  0 .. 5    FF 25 00000000      jmp [rip+0]
//              6 .. 13   address of the relocated instructions in the slot
//              14 .. 21  address of the slot
//              22 .. 30  CC (unused)
//              31        n, the number of bytes moved (5 <= n <= 26)
// Slot:        0 .. 13   FF 25 00000000 <replacement>   relay the target jumps to
//              16        target address (8 bytes)
//              24        trampoline address (8 bytes), the slot's owner
//              32        n
//              40 .. 71  the target's original first n bytes
//              72 ..     relocated instructions, then the jump back to target + n
// Target:      0 .. 4    E9 rel32 -> relay
//              5 .. n-1  CC
#if defined(__x86_64__) || defined(_M_X64)

#include <cstring>

#include "code_protection.h"
#include "entry_measure.h"
#include "intercept.h"
#include "intercept_steps.h"
#include "jump_encoding.h"
#include "last_error.h"
#include "near_memory.h"
#include "relocated_stub.h"

namespace intercept {
namespace {

constexpr std::size_t kTrampolineSize = sizeof(InterceptTrampoline);
constexpr std::size_t kTrampStubOffset = kAbsoluteJumpAddressOffset;
constexpr std::size_t kTrampSlotOffset = 14;
constexpr std::size_t kTrampUnusedOffset = 22;
constexpr std::size_t kMovedCountOffset = kTrampolineSize - 1;

constexpr std::size_t kSlotRelayOffset = 0;
constexpr std::size_t kSlotTargetOffset = 16;
constexpr std::size_t kSlotOwnerOffset = 24;
constexpr std::size_t kSlotCountOffset = 32;
constexpr std::size_t kSlotOriginalOffset = 40;
constexpr std::size_t kSlotStubOffset = 72;
static_assert(kSlotOriginalOffset + kMaxMovedBytes <= kSlotStubOffset, "original bytes overlap the stub");
static_assert(kSlotStubOffset + kRelocatedStubCapacity <= kNearSlotSize, "the stub does not fit its slot");

std::uint64_t AddressOf(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

template <typename T>
T* PointerAt(const std::uint8_t* at) {
  return reinterpret_cast<T*>(static_cast<std::uintptr_t>(LoadLe64(at)));
}

// Gives a slot back unless the interception it belongs to went in.
class SlotHolder {
 public:
  explicit SlotHolder(std::uint8_t* slot) : slot_(slot) {}
  ~SlotHolder() {
    if (slot_ != nullptr) ReleaseNearSlot(slot_);
  }
  SlotHolder(const SlotHolder&) = delete;
  SlotHolder& operator=(const SlotHolder&) = delete;
  std::uint8_t* get() const { return slot_; }
  void Commit() { slot_ = nullptr; }

 private:
  std::uint8_t* slot_;
};

}  // namespace

std::uint32_t Intercept(void* target, void* replacement, void* trampoline) {
  if (target == nullptr || replacement == nullptr || trampoline == nullptr) return kInterceptErrorInvalidParameter;
  auto* code = static_cast<std::uint8_t*>(target);
  auto* tramp = static_cast<std::uint8_t*>(trampoline);

  const std::size_t n = MeasureEntry(code, CpuMode::k64);
  if (n == 0) return kInterceptErrorInvalidData;

  SlotHolder holder(AcquireNearSlot(AddressOf(code)));
  std::uint8_t* slot = holder.get();
  if (slot == nullptr) return kInterceptErrorNotEnoughMemory;
  std::uint8_t* relay = slot + kSlotRelayOffset;
  std::uint8_t* stub = slot + kSlotStubOffset;
  if (!FitsRel32(AddressOf(code) + kRel32JumpSize, AddressOf(relay))) return kInterceptErrorNotEnoughMemory;

  std::uint8_t relocated[kRelocatedStubCapacity];
  const std::size_t stub_size =
      BuildRelocatedStub(code, AddressOf(code), n, AddressOf(stub), relocated, sizeof relocated);
  if (stub_size == 0) return kInterceptErrorInvalidData;

  WritableCode tramp_code(trampoline, kTrampolineSize);
  if (!tramp_code.ok()) return kInterceptErrorAccessDenied;
  WritableCode target_code(target, n);
  if (!target_code.ok()) return kInterceptErrorAccessDenied;

  // Nothing is written before every check has passed.
  WriteAbsoluteJump(relay, AddressOf(replacement));
  StoreLe64(slot + kSlotTargetOffset, AddressOf(code));
  StoreLe64(slot + kSlotOwnerOffset, AddressOf(tramp));
  slot[kSlotCountOffset] = static_cast<std::uint8_t>(n);
  std::memcpy(slot + kSlotOriginalOffset, code, n);
  std::memcpy(stub, relocated, stub_size);
  platform::FlushInstructionCache(slot, kNearSlotSize);

  WriteAbsoluteJump(tramp, AddressOf(stub));
  StoreLe64(tramp + kTrampSlotOffset, AddressOf(slot));
  std::memset(tramp + kTrampUnusedOffset, kOpInt3, kMovedCountOffset - kTrampUnusedOffset);
  tramp[kMovedCountOffset] = static_cast<std::uint8_t>(n);
  tramp_code.Keep();

  WriteRel32(code, kOpJmpRel32, AddressOf(code), AddressOf(relay));
  std::memset(code + kRel32JumpSize, kOpInt3, n - kRel32JumpSize);
  holder.Commit();
  return 0;
}

std::uint32_t Restore(void* trampoline, void* replacement) {
  if (trampoline == nullptr) return kInterceptErrorInvalidHandle;
  auto* tramp = static_cast<std::uint8_t*>(trampoline);
  const std::size_t n = tramp[kMovedCountOffset];
  if (n < kEntryJumpSize || n > kMaxMovedBytes || !IsAbsoluteJump(tramp)) return kInterceptErrorInvalidHandle;
  auto* slot = PointerAt<std::uint8_t>(tramp + kTrampSlotOffset);
  if (!IsNearSlotInUse(slot) || PointerAt<std::uint8_t>(tramp + kTrampStubOffset) != slot + kSlotStubOffset ||
      PointerAt<std::uint8_t>(slot + kSlotOwnerOffset) != tramp || slot[kSlotCountOffset] != n) {
    return kInterceptErrorInvalidHandle;
  }

  auto* code = PointerAt<std::uint8_t>(slot + kSlotTargetOffset);
  const std::uint8_t* relay = slot + kSlotRelayOffset;
  if (code[0] != kOpJmpRel32) return kInterceptErrorInvalidBlock;
  if (Rel32Destination(code, AddressOf(code)) != AddressOf(relay) ||
      LoadLe64(relay + kAbsoluteJumpAddressOffset) != AddressOf(replacement)) {
    return kInterceptErrorInvalidAccess;
  }

  {
    WritableCode target_code(code, n);
    if (!target_code.ok()) return kInterceptErrorAccessDenied;
    std::memcpy(code, slot + kSlotOriginalOffset, n);
  }
  tramp[kMovedCountOffset] = 0;  // a second restore of this block is refused, even once the slot is reused
  ReleaseNearSlot(slot);
  return 0;
}

}  // namespace intercept

#endif
