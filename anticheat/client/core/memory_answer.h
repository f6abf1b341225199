// The client half of the memory-integrity check (opcode 4): read the server's request, CRC the
// named range of the game's code section and answer with the CRC, the echoed nonce and the
// outcome of the latest process scan. The layout and the enciphering are in
// frame/memory_check_codec.h; the server evaluates the answer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/opcodes.h"

namespace tovrel::client {

struct MemoryCheckRequest {
  uint8_t counter = 0;
  uint8_t entryIndex = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  uint32_t nonce = 0;
};

// Deciphers a 15-byte request (opcode, counter, 13 enciphered bytes).
MemoryCheckRequest DecodeMemoryCheckRequest(const uint8_t* payload);

// Writes the 20-byte answer: opcode 4, counter, then the enciphered CRC, nonce, scan flag, hit
// index and eight zero bytes.
void EncodeMemoryCheckAnswer(uint8_t counter, uint32_t crc, uint32_t nonce, uint8_t scanFlag, uint8_t hitIndex,
                             uint8_t* answer);

// The memory-check state of the client: the request being worked on and its answer once made.
struct MemoryCheckState {
  bool haveRequest = false;  // a request arrived since the last reset
  MemoryCheckRequest request;
  bool answerReady = false;  // answer holds the answer to `request`
  uint8_t answer[kMemoryCheckAnswerSize] = {};

  void Reset() { *this = MemoryCheckState{}; }
};

}  // namespace tovrel::client
