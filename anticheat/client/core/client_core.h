// The portable heart of the client module: the receive filter, the packet handler, the text
// queue, the console request, the GUID, the console commands, the anti-cheat checks and the
// order of work inside ModuleRun. It owns no lock and no socket; the module glue holds the lock
// around every call, guards ModuleRun against processor exceptions and supplies the seams.
#pragma once
#include <cstddef>
#include <cstdint>

#include "client/core/client_seam.h"
#include "client/core/detection_list.h"
#include "client/core/memory_answer.h"
#include "client/core/text_queue.h"
#include "frame/format_text.h"
#include "frame/tick_timer.h"

#ifndef TOVREL_CLIENT_VERSION
#define TOVREL_CLIENT_VERSION 130
#endif

namespace tovrel::client {

// GetVer; the server's required client version is compared with it.
constexpr uint32_t kModuleVersion = TOVREL_CLIENT_VERSION;
constexpr uint32_t kConsoleResendMs = 2000;
constexpr uint32_t kConsoleRequestSends = 5;
constexpr uint32_t kScanIntervalMs = 10000;  // process scan repeat while the list is not empty
constexpr size_t kGuidTextSize = 33;         // 32 hex digits and the terminating zero

// The IPv4 socket address as the platform lays it out: family (host order), port and address
// (network order), eight zero bytes.
constexpr size_t kSockaddrSize = 16;
constexpr uint16_t kFamilyIpv4 = 2;

// The one request the client sends by itself ("players": opcode 10).
struct ConsoleRequest {
  uint8_t opcode = 0;
  bool active = false;
  uint32_t attempts = 0;
  TickTimer timer;
};

class ClientCore {
 public:
  ClientCore(ClientSeam& seam, ClientChecks& checks, UpdatePort& update);

  // Init: the game server's address and port, network byte order.
  void SetServer(uint32_t addressNet, uint16_t portNet);

  // ModuleRun steps 2 to 5 with the tick read by the caller. False: restart for an update.
  bool Run(uint32_t now);
  void Command(const char* command);
  // Called by both receive replacements after every successful receive. `source` is the caller's
  // address buffer (may be null) and sourceLength what the platform wrote into it.
  void ReceiveFilter(SocketHandle socket, const uint8_t* buffer, size_t received, uint8_t* source,
                     size_t sourceLength);
  // ModuleExit: frees the queued texts.
  void Shutdown() { queue_.Clear(); }

  const uint8_t* Guid() const { return guid_; }
  SocketHandle ServerSocket() const { return serverSocket_; }
  const ConsoleRequest& Request() const { return request_; }
  const DetectionList& Detections() const { return detections_; }
  DetectionList& MutableDetections() { return detections_; }
  const MemoryCheckState& MemoryCheck() const { return memoryCheck_; }
  int LastScanHit() const { return lastScanHit_; }
  const TextQueue& Queue() const { return queue_; }

  // Print helper: printf-style, cut at 127 characters, straight to the host.
  void Print(const char* format, ...) TOVREL_PRINTF(2, 3);

 private:
  void HandlePacket(const uint8_t* p, size_t n);
  void HandleMemoryCheck(const uint8_t* p);
  void Answer(const uint8_t* payload, size_t size);
  void ServeConsoleRequest(uint32_t now);
  void RunChecks(uint32_t now);
  void GuidText(char (&out)[kGuidTextSize]) const;

  ClientSeam& seam_;
  ClientChecks& checks_;
  UpdatePort& update_;
  uint32_t serverAddressNet_ = 0;
  uint16_t serverPortNet_ = 0;
  SocketHandle serverSocket_ = kUnknownSocket;
  TextQueue queue_;
  ConsoleRequest request_;
  uint8_t guid_[16] = {};
  DetectionList detections_;
  bool scanDue_ = false;  // a new list waits for its first scan
  TickTimer scanTimer_;
  int lastScanHit_ = -1;  // index of the entry the latest scan found, -1 = clean
  MemoryCheckState memoryCheck_;
};

}  // namespace tovrel::client
