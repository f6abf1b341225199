/*
 * Translates memory-check messages between their wire form and plain values. Opcode and counter
 * travel in the clear; the counter also enters the body's cipher, which uses separate keys for
 * request and answer.
 */
#include "client/core/memory_answer.h"

#include <cstring>

#include "frame/byte_reader.h"
#include "frame/memory_check_codec.h"

namespace tovrel::client {

MemoryCheckRequest DecodeMemoryCheckRequest(const uint8_t* payload) {
  MemoryCheckRequest r;
  r.counter = payload[1];
  uint8_t body[kMemoryCheckRequestBody];
  // Deciphers a copy, leaving the received payload unchanged. The caller must have checked the
  // payload's length.
  std::memcpy(body, payload + 2, sizeof body);
  CipherCheckBody(body, sizeof body, r.counter, kCheckKeyRequest);
  r.entryIndex = body[kCheckRequestEntry];
  r.offset = ByteReader::LoadU32(body + kCheckRequestOffset);
  r.length = ByteReader::LoadU32(body + kCheckRequestLength);
  r.nonce = ByteReader::LoadU32(body + kCheckRequestNonce);
  return r;
}

void EncodeMemoryCheckAnswer(uint8_t counter, uint32_t crc, uint32_t nonce, uint8_t scanFlag, uint8_t hitIndex,
                             uint8_t* answer) {
  // Zeroed first, so the bytes not set below are enciphered as zeros.
  uint8_t body[kMemoryCheckAnswerBody] = {};
  StoreU32(body + kCheckAnswerCrc, crc);
  StoreU32(body + kCheckAnswerNonce, nonce);
  body[kCheckAnswerScanFlag] = scanFlag;
  body[kCheckAnswerHitIndex] = hitIndex;
  CipherCheckBody(body, sizeof body, counter, kCheckKeyAnswer);
  answer[0] = kOpMemoryCheck;
  answer[1] = counter;
  std::memcpy(answer + 2, body, sizeof body);
}

}  // namespace tovrel::client
