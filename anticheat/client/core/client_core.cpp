/*
 * Runs the client's side of the protocol. ReceiveFilter picks out the server's datagrams and
 * HandlePacket answers what it can at once, leaving the rest as shared state (queued texts, a new
 * detection list, a memory-check request, a wanted update) for the next Run. Packets are accepted
 * only from the address given to SetServer, and nothing can be sent until one of them has revealed
 * the socket. Within a run the scan comes before the memory-check answer, which carries its
 * result.
 */
#include "client/core/client_core.h"

#include <cstdarg>
#include <cstring>

#include "frame/byte_reader.h"
#include "frame/memory_check_codec.h"
#include "frame/opcodes.h"
#include "frame/packet_frame.h"

namespace tovrel::client {

namespace {

// Bounds what Answer accepts and sizes its stack buffer, so a longer kind of answer needs this
// raised.
constexpr size_t kMaxAnswerSize = kMemoryCheckAnswerSize;
constexpr const char kUpToDate[] = "Up-to-date";
constexpr const char kUpdating[] = "Updating...";

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    const char x = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
    const char y = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
    if (x != y) return false;
  }
  // True only if both strings ended together: "guid" against "guide" compares the zero with 'e'
  // and fails.
  return *a == *b;
}

}  // namespace

ClientCore::ClientCore(ClientSeam& seam, ClientChecks& checks, UpdatePort& update)
    : seam_(seam), checks_(checks), update_(update) {}

void ClientCore::SetServer(uint32_t addressNet, uint16_t portNet) {
  serverAddressNet_ = addressNet;
  serverPortNet_ = portNet;
}

void ClientCore::Print(const char* format, ...) {
  char text[kTextBufferSize];
  va_list args;
  va_start(args, format);
  FormatTextV(text, sizeof text, format, args);
  va_end(args);
  seam_.Print(text);
}

void ClientCore::GuidText(char (&out)[kGuidTextSize]) const {
  // Each step has room for two digits and a zero, and the next step overwrites that zero. The 16th
  // byte starts at index 30, so the last zero lands at index 32, the end of the buffer.
  for (size_t i = 0; i < sizeof guid_; ++i) FormatText(out + 2 * i, 3, "%02x", guid_[i]);
}

// ---------------------------------------------------------------------------------------------
// ModuleRun

bool ClientCore::Run(uint32_t now) {
  ServeConsoleRequest(now);
  queue_.Flush([this](const char* text) { seam_.Print(text); });
  // While an update is wanted the checks rest and the exchange is stepped instead; its false
  // result becomes the caller's signal to restart.
  if (!update_.UpdateWanted()) RunChecks(now);
  if (update_.UpdateWanted() && !update_.Advance(now)) return false;
  return true;
}

void ClientCore::ServeConsoleRequest(uint32_t now) {
  if (!request_.active || !request_.timer.Due(now)) return;
  // Five sends 2000 ms apart put the last one about 8000 ms after the first, and the time-out text
  // follows at about 10000 ms.
  if (request_.attempts == kConsoleRequestSends) {
    seam_.Print("Request timed out");
    request_.active = false;
    return;
  }
  // The attempt counts even when no socket is known yet, so a request made before the server was
  // heard also times out.
  if (serverSocket_ != kUnknownSocket) Answer(&request_.opcode, 1);
  ++request_.attempts;
  request_.timer.Set(now, kConsoleResendMs);
}

// The client's anti-cheat checks, in this order: the consistency test of the stored detection
// list, the process scan (a new list at once, then every 10 s) and the answer to an outstanding
// memory check, which reports the latest scan outcome.
void ClientCore::RunChecks(uint32_t now) {
  if (!detections_.Consistent()) {
    // The stored list was changed behind our back: it cannot be trusted any more.
    detections_.Clear();
    // The index referred to an entry that no longer exists.
    lastScanHit_ = -1;
  }
  if (detections_.Count() == 0) {
    lastScanHit_ = -1;
  } else if (scanDue_ || scanTimer_.Due(now)) {
    // The result is kept until the next scan, so a memory check in between reports an outcome up
    // to about 10 s old.
    lastScanHit_ = detections_.Scan(checks_);
    scanDue_ = false;
    scanTimer_.Set(now, kScanIntervalMs);
  }

  if (memoryCheck_.haveRequest && !memoryCheck_.answerReady) {
    const MemoryCheckRequest& r = memoryCheck_.request;
    uint32_t crc = 0;  // a range outside the code section cannot be read: the server sees a mismatch
    if (!checks_.GameCodeCrc(r.offset, r.length, &crc)) crc = 0;
    const bool hit = lastScanHit_ >= 0;
    // The flag is needed beside the index because index 0 is sent both for a hit on the first
    // entry and for no hit. The cast fits, as the list holds at most 32 entries.
    EncodeMemoryCheckAnswer(r.counter, crc, r.nonce, hit ? kScanHit : kScanClean,
                            hit ? static_cast<uint8_t>(lastScanHit_) : 0, memoryCheck_.answer);
    // Marks the request as done, so later runs do not compute it again; a resend is served from
    // the stored bytes.
    memoryCheck_.answerReady = true;
    if (serverSocket_ != kUnknownSocket) Answer(memoryCheck_.answer, sizeof memoryCheck_.answer);
  }
}

// ---------------------------------------------------------------------------------------------
// Console

void ClientCore::Command(const char* command) {
  if (command == nullptr) command = "";
  if (EqualsNoCase(command, "guid")) {
    char hex[kGuidTextSize];
    GuidText(hex);
    Print("My GUID: %s", hex);
  } else if (EqualsNoCase(command, "players")) {
    // Repeating the command while a request is open starts it afresh, with all its sends available
    // again.
    request_.opcode = kOpPlayerList;
    request_.active = true;
    request_.attempts = 0;
    request_.timer.interval = 0;
  } else {
    seam_.Print("Unknown command");
  }
}

// ---------------------------------------------------------------------------------------------
// Receive path

void ClientCore::ReceiveFilter(SocketHandle socket, const uint8_t* buffer, size_t received, uint8_t* source,
                               size_t sourceLength) {
  if (source == nullptr || sourceLength < kSockaddrSize) return;
  // The family is in host order, low byte first: bytes 02 00 give 2.
  const uint16_t family = static_cast<uint16_t>(source[0] | (source[1] << 8));
  if (family != kFamilyIpv4) return;
  uint16_t portNet;
  uint32_t addressNet;
  // Copied without swapping, since the values from SetServer are in network order too.
  std::memcpy(&portNet, source + 2, sizeof portNet);
  std::memcpy(&addressNet, source + 4, sizeof addressNet);
  if (portNet != serverPortNet_ || addressNet != serverAddressNet_) return;

  // Every datagram of the server, game traffic included, tells us the socket to answer on.
  serverSocket_ = socket;
  const uint8_t* payload;
  size_t n;
  // Datagrams that are not frames keep their source address, so the caller sees them as they came.
  if (!ParseFrame(buffer, received, &payload, &n)) return;
  HandlePacket(payload, n);
  // Blanks the sender of a datagram consumed here. The length test at the top ensures that the
  // buffer holds these 16 bytes.
  std::memset(source, 0, kSockaddrSize);
}

void ClientCore::Answer(const uint8_t* payload, size_t size) {
  uint8_t frame[kFrameHeaderSize + kMaxAnswerSize];
  if (size == 0 || size > kMaxAnswerSize || serverSocket_ == kUnknownSocket) return;
  const size_t length = WriteFrame(payload, size, frame);
  seam_.SendDatagram(serverSocket_, serverAddressNet_, serverPortNet_, frame, length);
}

// Reads the opcode without a length test, so n must be at least 1.
void ClientCore::HandlePacket(const uint8_t* p, size_t n) {
  const uint8_t op = p[0];
  if (op == kOpDetectionList) {
    const uint8_t ack = kOpDetectionList;
    // Acknowledged before parsing, so a list that Replace cuts short is acknowledged as well.
    Answer(&ack, 1);
    detections_.Replace(p + 1, n - 1);
    // Lets the next run scan at once instead of waiting for the timer.
    scanDue_ = true;
    return;
  }
  if (op == kOpMessage) {
    const uint8_t ack = kOpMessage;
    Answer(&ack, 1);
    queue_.AddBytes(p + 1, n - 1);
    return;
  }
  if (op == kOpPlayerList) {
    // Taken only while a request is open and has been sent at least once; closing it below makes a
    // duplicate reply fall through unused.
    if (request_.active && request_.opcode == kOpPlayerList && request_.attempts > 0) {
      queue_.AddBytes(p + 1, n - 1);
      request_.active = false;
    }
    return;
  }
  if (op == kOpMemoryCheck && n == kMemoryCheckRequestSize) {
    HandleMemoryCheck(p);
    return;
  }

  // The packets handled above leave a pending memory check alone; any other drops it together with
  // its stored answer, so the same counter then counts as new.
  memoryCheck_.Reset();
  if (op == kOpHello && n == 1) {
    const uint8_t answer[kHelloAnswerSize] = {kOpHello, 0};
    Answer(answer, sizeof answer);
  } else if (op == kOpGameBuild && n == kGameBuildRequestSize) {
    const uint8_t answer[kGameBuildAnswerSize] = {kOpGameBuild, static_cast<uint8_t>(checks_.KnownGameBuild() ? 1 : 0)};
    Answer(answer, sizeof answer);
  } else if (op == kOpGuid && n == kGuidRequestSize) {
    const uint8_t answer = kOpGuid;
    Answer(&answer, 1);
    std::memcpy(guid_, p + 1, sizeof guid_);
    char hex[kGuidTextSize];
    GuidText(hex);
    queue_.Add("Server computed GUID: %s", hex);
  } else if (op == kOpVersion && n == kVersionRequestSize) {
    const uint32_t required = ByteReader::LoadU32(p + 1);
    // Tests equality, not order: a server that requires an older version also triggers an update.
    // In the text above, 130 shows as 1.130 and 2005 as 3.005.
    const bool upToDate = required == kModuleVersion;
    queue_.Add("Server requiring client version %u.%03u. %s", required / 1000 + 1, required % 1000,
               upToDate ? kUpToDate : kUpdating);
    const uint8_t answer[kVersionAnswerSize] = {kOpVersion, static_cast<uint8_t>(upToDate ? 1 : 0)};
    Answer(answer, sizeof answer);
    if (!upToDate) update_.RequestUpdate(required);
  } else {
    // A request we do not understand: a newer client version would.
    const uint8_t answer[2] = {op, 0};
    // Known opcodes with an unexpected length land here too.
    Answer(answer, sizeof answer);
    update_.RequestUpdate(0);
  }
}

// A new counter starts a new check, answered by the next ModuleRun; the counter of the last
// request asks for the stored answer again (the server's resend), as soon as it exists.
void ClientCore::HandleMemoryCheck(const uint8_t* p) {
  const MemoryCheckRequest request = DecodeMemoryCheckRequest(p);
  if (memoryCheck_.haveRequest && request.counter == memoryCheck_.request.counter) {
    if (memoryCheck_.answerReady) Answer(memoryCheck_.answer, sizeof memoryCheck_.answer);
    return;
  }
  // The old answer must go first: with answerReady still set, RunChecks would skip the new
  // request.
  memoryCheck_.Reset();
  memoryCheck_.haveRequest = true;
  memoryCheck_.request = request;
}

}  // namespace tovrel::client
