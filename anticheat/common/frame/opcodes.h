// Opcodes of the module-to-module protocol: the first payload byte of every frame.
#pragma once
#include <cstdint>

namespace tovrel {

enum Opcode : uint8_t {
  kOpHello = 0,          // server: 0            client: 0, one byte
  kOpVersion = 1,        // server: 1, u32 version   client: 1, up-to-date flag
  kOpGuid = 2,           // server: 2, 16 GUID bytes client: 2
  kOpGameBuild = 3,      // server: 3            client: 3, build (1 known, 0 unknown)
  kOpMemoryCheck = 4,    // server: 4, counter, 13 bytes   client: 4, counter, 18 bytes
  kOpDetectionList = 5,  // server: 5, relayed entries     client: 5
  kOpMessage = 6,        // server: 6, text               client: 6
  kOpPlayerList = 10,    // client asks with 10; server answers 10, text
};

// Payload sizes of the fixed-size messages.
constexpr size_t kHelloAnswerSize = 2;
constexpr size_t kVersionRequestSize = 5;
constexpr size_t kVersionAnswerSize = 2;
constexpr size_t kGuidSize = 16;
constexpr size_t kGuidRequestSize = 1 + kGuidSize;
constexpr size_t kGuidAnswerSize = 1;
constexpr size_t kGameBuildRequestSize = 1;
constexpr size_t kGameBuildAnswerSize = 2;
constexpr size_t kMemoryCheckRequestSize = 15;
constexpr size_t kMemoryCheckAnswerSize = 20;
constexpr size_t kMemoryCheckRequestBody = kMemoryCheckRequestSize - 2;  // enciphered bytes
constexpr size_t kMemoryCheckAnswerBody = kMemoryCheckAnswerSize - 2;    // enciphered bytes
constexpr size_t kAcknowledgeSize = 1;  // detection list, message, player-list request

}  // namespace tovrel
