// One connected player as the server module tracks it, and the request channels that carry the
// server's questions to that player's client module.
#pragma once
#include <cstddef>
#include <cstdint>

#include "frame/opcodes.h"
#include "frame/tick_timer.h"
#include "server/core/memory_check.h"

namespace tovrel::server {

constexpr size_t kMaxPlayers = 128;
constexpr size_t kKickMessageSize = 32;  // 31 characters and the terminating zero

using SocketHandle = uintptr_t;
constexpr SocketHandle kUnknownSocket = ~static_cast<SocketHandle>(0);

// IPv4 socket address as the platform lays it out: family (host order), port and address
// (network order), eight zero bytes.
constexpr size_t kSockaddrSize = 16;
constexpr uint16_t kFamilyIpv4 = 2;

enum class PlayerState : uint32_t {
  Free = 0,
  Hello = 1,           // asked: hello
  VersionCheck = 2,    // asked: is the client module the required version?
  AwaitingUpdate = 3,  // client said "not up to date"; the version question repeats after 150 s
  GuidSent = 4,        // told: the player's GUID
  BuildQuery = 5,      // asked: which game build?
  Checking = 6,        // repeated memory checks
};

// A request that is resent every 2000 ms until answered.
template <size_t Capacity>
struct RequestChannel {
  uint8_t payload[Capacity] = {};
  uint32_t length = 0;
  uint32_t attempts = 0;  // sends of the current payload (also those due while the socket was unknown)
  TickTimer timer;        // next send when now - lastRun >= interval

  static constexpr size_t kCapacity = Capacity;
  void Restart(uint32_t intervalMs = 0) {
    attempts = 0;
    timer.interval = intervalMs;
  }
};

constexpr size_t kMainRequestCapacity = 32;
constexpr size_t kDetectionRequestCapacity = 1024;
constexpr size_t kMessageRequestCapacity = 256;

struct PlayerRecord {
  PlayerState state = PlayerState::Free;
  uint32_t playerId = 0;
  SocketHandle socket = kUnknownSocket;
  uint32_t addressNet = 0;  // IPv4 address, network byte order
  uint16_t portNet = 0;     // UDP port, network byte order
  const char* name = nullptr;  // the host's text, kept by reference while the player is connected
  // The first 36 name bytes, kept for a detection report that may go out after the host dropped
  // the player (and its name text).
  char reportName[37] = {};
  bool hasGuid = false;
  uint8_t guid[16] = {};
  RequestChannel<kMainRequestCapacity> main;
  RequestChannel<kDetectionRequestCapacity> detectionList;
  RequestChannel<kMessageRequestCapacity> message;  // length 0 = idle
  MemoryCheckState memoryCheck;
  int16_t pendingReport = 0;  // 0 none; k > 0 detection k - 1 to report; -1 reported
  char kickMessage[kKickMessageSize] = {};

  bool Used() const { return state != PlayerState::Free; }
  bool KickPending() const { return kickMessage[0] != '\0'; }
};

}  // namespace tovrel::server
