// The memory-integrity check of the game's code (opcode 4).
//
// A check entry from the master server (a 32-byte slot: one byte and 28 more) names a byte range of
// the game executable's code section and the CRC-32 that range must have:
//   byte 0       game build index the entry belongs to (0 = the build the client module knows)
//   bytes 1..4   offset of the range from the start of the code section, little-endian
//   bytes 5..8   length of the range in bytes, little-endian (1 .. kMaxCheckedRange)
//   bytes 9..12  expected CRC-32 of the range, little-endian
//   bytes 13..28 reserved, zero
//
// Request (15 bytes): 4, check counter, 13 enciphered bytes:
//   entry index (1), offset (4), length (4), nonce (4)
// Answer (20 bytes): 4, the same counter, 18 enciphered bytes:
//   CRC-32 of the range (4), the nonce echoed (4), scan flag (1: 0 = clean, 1 = hit),
//   index of the detection-list entry that was hit (1), 8 zero bytes
// Enciphering XORs body byte i with CheckKeyByte(counter, i, direction); it only keeps the
// bytes from being read off the wire at a glance.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/memory_check_codec.h"
#include "tovrel/master/master_data.h"

namespace tovrel::server {

constexpr uint32_t kMaxCheckedRange = 0x100000;  // 1 MiB per check
// The enciphering is shared with the client module.
using ::tovrel::CheckKeyByte;
using ::tovrel::kCheckKeyAnswer;
using ::tovrel::kCheckKeyRequest;
constexpr size_t kDetectionKindCount = 8;

struct MemoryCheckState {
  uint8_t counter = 0;     // byte 1 of the current request
  uint8_t buildIndex = 0;  // game build reported by the client (answer - 1)
  bool outstanding = false;
  uint8_t entryIndex = 0;  // check entry of the current request
  uint32_t nonce = 0;
  uint32_t expectedCrc = 0;
};

// The fields of one check entry.
struct CheckEntry {
  uint8_t buildIndex;
  uint32_t offset;
  uint32_t length;
  uint32_t expectedCrc;
};
CheckEntry ReadCheckEntry(const uint8_t (&slot)[master::kCheckEntrySlotSize]);

// Picks a check entry of the player's build (random index from `random`), advances the counter
// and writes the 15-byte request. False when no entry belongs to that build: nothing is sent.
bool PrepareMemoryCheck(MemoryCheckState& state, const master::MasterData& data, uint32_t random,
                        uint32_t nonce, uint8_t* request /* 15 bytes */);

enum class CheckVerdict {
  Passed,     // range intact, nothing found
  Detected,   // kick "%s #%u" with DetectionName(kind), number
  BadPacket,  // answer well-framed but meaningless
};

struct CheckOutcome {
  CheckVerdict verdict = CheckVerdict::Passed;
  uint8_t kind = 0;
  uint32_t number = 0;
  int32_t reportNumber = -1;  // detection number to report to the master, -1 = none
};

// Evaluates a 20-byte answer whose counter matched the state.
CheckOutcome EvaluateMemoryAnswer(const MemoryCheckState& state, const master::MasterData& data,
                                  const uint8_t* answer /* 20 bytes */);

// Detection names by kind 0..7; null for kinds 8 and above.
const char* DetectionName(uint8_t kind);

}  // namespace tovrel::server
