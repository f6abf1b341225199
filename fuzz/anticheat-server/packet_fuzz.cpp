// The packet handler, fed through the receive filter: a scripted server with players in every
// state takes datagrams, joins, leaves, commands and ModuleRun calls from the fuzzer's bytes.
//   op 0: framed payload from player k (the fuzzer chooses length and bytes; the CRC is made valid)
//   op 1: raw datagram from player k (frames, near-frames and game traffic)
//   op 2: ModuleRun after advancing the clock
//   op 3: join / leave / console command / new required client version
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/packet_frame.h"
#include "frame_bytes.h"
#include "fuzz_input.h"
#include "idle_master.h"
#include "server/core/server_core.h"

using namespace tovrel;
using namespace tovrel::server;

namespace {

class NullSeam : public ServerSeam {
 public:
  void Print(const char*) override {}
  void Kick(uint32_t, const char*) override {}
  void SendDatagram(SocketHandle, uint32_t, uint16_t, const uint8_t* data, size_t size) override {
    const uint8_t* p;
    size_t n;
    if (!ParseFrame(data, size, &p, &n)) __builtin_trap();  // the module only sends valid frames
  }
  int64_t UnixTime() override { return 1700000000; }
  BanFileRead ReadModuleFolderFile(const char*, std::vector<char>*) override { return BanFileRead::Missing; }
  uint32_t Random() override { return random_++; }
  uint16_t LocalPortNet(SocketHandle) override { return 0; }
  void Rewind() { random_ = 0; }  // the same input always takes the same path

 private:
  uint32_t random_ = 0;
};

constexpr uint32_t kPlayers = 6;

// Player k plays from 10.0.0.<k+1>, port 0x69<k> (network order).
uint32_t AddressOf(uint32_t k) {
  const uint8_t bytes[4] = {10, 0, 0, static_cast<uint8_t>(k + 1)};
  uint32_t a;
  std::memcpy(&a, bytes, 4);
  return a;
}
uint16_t PortOf(uint32_t k) {
  const uint8_t bytes[2] = {0x69, static_cast<uint8_t>(k)};
  uint16_t p;
  std::memcpy(&p, bytes, 2);
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static NullSeam seam;
  static tovrel::server::testing::IdleMaster master;
  static ServerCore* core = new ServerCore(seam, master);  // built once; Reset clears it per input
  auto& d = master.data;
  d = master::MasterData{};
  seam.Rewind();
  d.requiredClientVersion = 130;
  d.checkEntryCount = 2;
  d.checkEntries[0][5] = 16;
  d.checkEntries[1][5] = 32;
  d.detectionCount = 3;
  for (uint32_t i = 0; i < 3; ++i) {
    d.detections[i].head[2] = static_cast<uint8_t>(i * 4);  // kinds 0, 4, 8 (8 is invalid)
    d.detections[i].length = 64;
  }
  core->Reset(size > 0 && (data[0] & 1) ? "none" : "other");
  static const char* kNames[kPlayers] = {"a", "bb", "ccc", "", "eeeee", "ffffffffffffffffffffffffffffff"};
  for (uint32_t k = 0; k < kPlayers; ++k) {
    core->PlayerJoined(k, AddressOf(k), PortOf(k), kNames[k], k % 2 ? "identity" : nullptr, 8);
  }

  test_support::FuzzInput r{data, size};
  uint32_t now = 0;
  std::vector<uint8_t> datagram;
  while (r.left > 0) {
    const uint8_t op = r.Byte();
    const uint32_t k = r.Byte() % (kPlayers + 1);  // kPlayers: an address of nobody
    switch (op & 3) {
      case 0:
      case 1: {
        const size_t n = r.Byte() % 48;
        std::vector<uint8_t> payload;
        for (size_t i = 0; i < n && r.left; ++i) payload.push_back(r.Byte());
        datagram = (op & 3) == 0 && !payload.empty() ? test_support::Frame(payload) : payload;
        auto from = test_support::SocketAddressBytes(AddressOf(k), PortOf(k));
        const size_t fromLength = (op & 0x80) ? 8 : 16;
        if (!datagram.empty()) {
          core->ReceiveFilter(1, datagram.data(), datagram.size(), (op & 0x40) ? nullptr : from.data(), fromLength);
        }
        break;
      }
      case 2:
        now += static_cast<uint32_t>(r.Byte()) * 500u;
        core->Run(now);
        break;
      case 3:
        switch (op >> 2 & 3) {
          case 0: core->PlayerLeft(k); break;
          case 1: core->PlayerJoined(k, 0, 0, "again", nullptr, 0); break;
          case 2: core->Command((op & 0x80) ? "players" : "x"); break;
          case 3: core->SetRequiredClientVersion(r.Byte()); break;
        }
        break;
    }
  }
  return 0;
}
