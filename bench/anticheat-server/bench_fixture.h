// A server core with 128 players for the benchmarks; sends are captured, not put on the wire.
#pragma once
#include <cstring>
#include <vector>

#include "frame/byte_reader.h"
#include "frame/packet_frame.h"
#include "frame_bytes.h"
#include "idle_master.h"
#include "server/core/memory_check.h"
#include "server/core/server_core.h"

namespace tovrel::server::bench {

// Stands in for the host: it keeps each datagram with its destination so that
// FullServer::AnswerAll can reply to it, and counts kicks. Time and random numbers are fixed
// sequences, which makes runs repeatable.
class CaptureSeam : public ServerSeam {
 public:
  struct Sent {
    uint32_t addressNet;
    uint16_t portNet;
    std::vector<uint8_t> frame;
  };
  std::vector<Sent> sent;
  void Print(const char*) override {}
  void Kick(uint32_t, const char*) override { ++kicks; }
  void SendDatagram(SocketHandle, uint32_t a, uint16_t p, const uint8_t* data, size_t size) override {
    // The bytes are copied because the frame is read only later, after the core's call has
    // returned.
    sent.push_back({a, p, std::vector<uint8_t>(data, data + size)});
  }
  int64_t UnixTime() override { return 1700000000; }
  BanFileRead ReadModuleFolderFile(const char*, std::vector<char>*) override { return BanFileRead::Missing; }
  // Starting from 1, the first value is 1664525 + 1013904223 = 1015568748; the multiplication
  // wraps at 32 bits.
  uint32_t Random() override { return random_ = random_ * 1664525u + 1013904223u; }
  uint16_t LocalPortNet(SocketHandle) override { return 0; }
  int kicks = 0;

 private:
  uint32_t random_ = 1;
};

using testing::IdleMaster;

constexpr uint32_t kCheckCrc = 0x5EED5EED;

// The client module's answer to a captured memory-check request (see memory_check.h).
inline bool AnswerCheck(const std::vector<uint8_t>& frame, std::vector<uint8_t>* answerFrame) {
  const uint8_t* p;
  size_t n;
  if (!ParseFrame(frame.data(), frame.size(), &p, &n) || n != kMemoryCheckRequestSize) return false;
  uint8_t body[kMemoryCheckRequestBody];
  // The payload is the opcode, a key byte, then the body. XOR with the same key stream undoes the
  // masking, so p[1] must be the request's own key byte.
  for (size_t i = 0; i < sizeof body; ++i) body[i] = p[2 + i] ^ CheckKeyByte(p[1], i, kCheckKeyRequest);
  uint8_t plain[kMemoryCheckAnswerBody] = {};
  StoreU32(plain, kCheckCrc);
  std::memcpy(plain + 4, body + 9, 4);  // the nonce
  uint8_t answer[kMemoryCheckAnswerSize] = {kOpMemoryCheck, p[1]};
  // The answer repeats the request's key byte but is masked with the answer constant, not the
  // request's.
  for (size_t i = 0; i < sizeof plain; ++i) answer[2 + i] = plain[i] ^ CheckKeyByte(p[1], i, kCheckKeyAnswer);
  answerFrame->assign(sizeof answer + kFrameHeaderSize, 0);
  WriteFrame(answer, sizeof answer, answerFrame->data());
  return true;
}

// Players 0..127 at 10.1.0.<slot>:30000+slot, walked to Checking (variant "none", one check entry).
struct FullServer {
  CaptureSeam seam;
  IdleMaster master;
  // Holds references to seam and master, so it must stay declared after them.
  ServerCore core{seam, master};

  FullServer() {
    master.data.requiredClientVersion = 130;
    master.data.checkEntryCount = 1;
    StoreU32(master.data.checkEntries[0] + 5, 4096);
    // The same CRC that AnswerCheck sends back, so the answers match what the core expects.
    StoreU32(master.data.checkEntries[0] + 9, kCheckCrc);
    core.Reset("none");
    for (uint32_t i = 0; i < kMaxPlayers; ++i) {
      core.PlayerJoined(i, Address(i), Port(i), "BenchPlayer", nullptr, 0);
      PlayerRecord& r = core.MutablePlayer(i);
      // State and socket are set by hand in place of the exchange with a client; 3 is also the
      // socket AnswerAll receives on.
      r.state = PlayerState::Checking;
      r.socket = 3;
      r.main.payload[0] = kOpMemoryCheck;
      r.main.length = 1;
    }
  }
  static uint32_t Address(uint32_t i) {
    // Copying the bytes in memory order gives network order on any host: slot 5 is 10.1.0.5.
    const uint8_t b[4] = {10, 1, 0, static_cast<uint8_t>(i)};
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
  }
  static uint16_t Port(uint32_t i) {
    const uint16_t host = static_cast<uint16_t>(30000 + i);
    // High byte first: slot 127 is port 30127, stored as 0x75 0xAF.
    const uint8_t b[2] = {static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
    uint16_t v;
    std::memcpy(&v, b, 2);
    return v;
  }
  // Every captured request is answered the way a healthy client module would.
  void AnswerAll() {
    std::vector<uint8_t> answer;
    for (auto& s : seam.sent) {
      if (!AnswerCheck(s.frame, &answer)) continue;
      // The reply comes from the address the request was sent to, which is how it is tied to its
      // player.
      auto from = test_support::SocketAddressBytes(s.addressNet, s.portNet);
      core.ReceiveFilter(3, answer.data(), answer.size(), from.data(), from.size());
    }
    // Without this the next call would answer the same requests again and the list would keep
    // growing.
    seam.sent.clear();
  }
};

}  // namespace tovrel::server::bench
