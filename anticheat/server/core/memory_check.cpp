/*
 * Builds the enciphered memory-check request for one player and judges the answer to it.
 * PrepareMemoryCheck records in the player's MemoryCheckState what it asked, and
 * EvaluateMemoryAnswer compares the answer with that same state, so the state must not change
 * between the two. Evaluation leaves the state as it is; the caller clears outstanding once an
 * answer has passed.
 */
#include "server/core/memory_check.h"

#include "frame/byte_reader.h"
#include "frame/opcodes.h"

namespace tovrel::server {

namespace {

// Indexed by the kind byte of a detection entry, so the order is part of the data format.
constexpr const char* kDetectionNames[kDetectionKindCount] = {
    "Corrupted Memory", "WinAPI Hook", "Direct3D Hook", "DirectInput Hook",
    "Injected Input",   "GameHack",    "Tovrel Hack",   "WinAPI Failure",
};
constexpr uint8_t kKindCorruptedMemory = 0;

bool EntryUsable(const CheckEntry& e, uint8_t buildIndex) {
  return e.buildIndex == buildIndex && e.length >= 1 && e.length <= kMaxCheckedRange;
}

}  // namespace

CheckEntry ReadCheckEntry(const uint8_t (&slot)[master::kCheckEntrySlotSize]) {
  CheckEntry e{};
  e.buildIndex = slot[0];
  e.offset = ByteReader::LoadU32(slot + 1);
  e.length = ByteReader::LoadU32(slot + 5);
  e.expectedCrc = ByteReader::LoadU32(slot + 9);
  return e;
}

const char* DetectionName(uint8_t kind) { return kind < kDetectionKindCount ? kDetectionNames[kind] : nullptr; }

bool PrepareMemoryCheck(MemoryCheckState& state, const master::MasterData& data, uint32_t random,
                        uint32_t nonce, uint8_t* request) {
  const uint32_t count = data.checkEntryCount < master::kMaxCheckEntries ? data.checkEntryCount
                                                                          : master::kMaxCheckEntries;
  uint8_t usable[master::kMaxCheckEntries];
  uint32_t usableCount = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (EntryUsable(ReadCheckEntry(data.checkEntries[i]), state.buildIndex)) usable[usableCount++] = static_cast<uint8_t>(i);
  }
  // Leaves before the state is touched: counter, nonce and outstanding still describe the previous
  // request.
  if (usableCount == 0) return false;

  // With entries 0, 3 and 7 usable and random 11, 11 % 3 = 2 picks entry 7.
  const uint8_t index = usable[random % usableCount];
  const CheckEntry entry = ReadCheckEntry(data.checkEntries[index]);
  state.counter = static_cast<uint8_t>(state.counter + 1);
  state.entryIndex = index;
  state.nonce = nonce;
  state.expectedCrc = entry.expectedCrc;
  state.outstanding = true;

  uint8_t body[kMemoryCheckRequestBody];
  body[0] = index;
  StoreU32(body + 1, entry.offset);
  StoreU32(body + 5, entry.length);
  StoreU32(body + 9, nonce);
  request[0] = kOpMemoryCheck;
  request[1] = state.counter;
  // Bytes 0 and 1 stay plain, because the receiver needs the counter to rebuild the key.
  for (size_t i = 0; i < sizeof body; ++i) request[2 + i] = body[i] ^ CheckKeyByte(state.counter, i, kCheckKeyRequest);
  return true;
}

CheckOutcome EvaluateMemoryAnswer(const MemoryCheckState& state, const master::MasterData& data,
                                  const uint8_t* answer) {
  uint8_t body[kMemoryCheckAnswerBody];
  for (size_t i = 0; i < sizeof body; ++i) body[i] = answer[2 + i] ^ CheckKeyByte(state.counter, i, kCheckKeyAnswer);
  const uint32_t crc = ByteReader::LoadU32(body);
  const uint32_t nonce = ByteReader::LoadU32(body + 4);
  const uint8_t scanFlag = body[8];
  const uint8_t hitIndex = body[9];

  CheckOutcome out;
  const auto corrupted = [&] {
    out.verdict = CheckVerdict::Detected;
    out.kind = kKindCorruptedMemory;
    out.number = state.entryIndex;
    return out;
  };
  if (!state.outstanding || nonce != state.nonce) return corrupted();  // a replayed or forged answer
  // A reported hit is judged before the CRC, so it decides the verdict even when the range was
  // altered too.
  if (scanFlag == kScanHit) {
    const uint32_t listed = data.detectionCount < master::kMaxDetectionEntries ? data.detectionCount
                                                                               : master::kMaxDetectionEntries;
    if (hitIndex >= listed) {
      out.verdict = CheckVerdict::BadPacket;
      return out;
    }
    const master::DetectionEntry& hit = data.detections[hitIndex];
    const uint8_t kind = hit.head[2];  // the byte the server keeps to itself
    if (DetectionName(kind) == nullptr) {
      out.verdict = CheckVerdict::BadPacket;
      return out;
    }
    out.verdict = CheckVerdict::Detected;
    out.kind = kind;
    // Low byte first: head bytes 0x2C, 0x01 give number 300.
    out.number = static_cast<uint32_t>(hit.head[0] | (hit.head[1] << 8));
    // The player record stores this number plus one in an int16_t, so 32766 is the highest that
    // fits; from 32767 on the player is still kicked but nothing is reported.
    out.reportNumber = out.number < 0x7fff ? static_cast<int32_t>(out.number) : -1;
    return out;
  }
  if (scanFlag != kScanClean) {
    out.verdict = CheckVerdict::BadPacket;
    return out;
  }
  if (crc != state.expectedCrc) return corrupted();
  return out;
}

}  // namespace tovrel::server
