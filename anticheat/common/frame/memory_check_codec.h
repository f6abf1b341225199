// The enciphering of the memory-check messages (opcode 4), shared by both modules: body byte i
// of a request or an answer is XORed with CheckKeyByte(counter, i, direction). It only keeps the
// bytes from being read off the wire at a glance; the nonce inside keeps answers from replay.
//   request body (13 bytes): entry index (1), offset (4), length (4), nonce (4)
//   answer body (18 bytes):  CRC-32 of the range (4), nonce (4), scan flag (1), hit index (1),
//                            8 zero bytes
#pragma once
#include <cstddef>
#include <cstdint>

namespace tovrel {

constexpr uint8_t kCheckKeyRequest = 0x17;
constexpr uint8_t kCheckKeyAnswer = 0xC5;

// Offsets inside the plain request body.
constexpr size_t kCheckRequestEntry = 0;
constexpr size_t kCheckRequestOffset = 1;
constexpr size_t kCheckRequestLength = 5;
constexpr size_t kCheckRequestNonce = 9;

// Offsets inside the plain answer body.
constexpr size_t kCheckAnswerCrc = 0;
constexpr size_t kCheckAnswerNonce = 4;
constexpr size_t kCheckAnswerScanFlag = 8;
constexpr size_t kCheckAnswerHitIndex = 9;

// Scan flag values of an answer.
constexpr uint8_t kScanClean = 0;
constexpr uint8_t kScanHit = 1;

inline uint8_t CheckKeyByte(uint8_t counter, size_t index, uint8_t direction) {
  return static_cast<uint8_t>((counter + 1u) * 0x9Eu + index * 0x3Bu + direction);
}

// XORs `size` body bytes in place (enciphering and deciphering are the same operation).
inline void CipherCheckBody(uint8_t* body, size_t size, uint8_t counter, uint8_t direction) {
  for (size_t i = 0; i < size; ++i) body[i] ^= CheckKeyByte(counter, i, direction);
}

}  // namespace tovrel
