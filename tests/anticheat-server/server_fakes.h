// Fakes for the server core: a seam that records what the core prints, kicks and sends, and a
// master whose schedule and data each test sets up itself.
#pragma once
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "frame/packet_frame.h"
#include "frame_bytes.h"
#include "server/core/server_core.h"

namespace tovrel::server::testing {

// Runs the server core without a game host or a network. ServerFixture joins a FakeSeam and a
// FakeMaster to one ServerCore and passes it a clock that the test moves by hand, so no test has
// to wait. Datagrams go in through Receive, which gives the core's filter a copy of the sender's
// address to change, and come out as SentFrame records that TakeSent picks by endpoint. Timed work
// happens in Run, so a test sets up the fakes and the clock first and runs the core afterwards.
struct SentFrame {
  SocketHandle socket;
  uint32_t addressNet;
  uint16_t portNet;
  std::vector<uint8_t> payload;  // empty when the datagram was no valid frame
};

class FakeSeam : public ServerSeam {
 public:
  std::vector<std::string> printed;
  std::vector<std::pair<uint32_t, std::string>> kicks;
  std::vector<SentFrame> sent;
  // Wall-clock seconds, separate from the fixture's millisecond clock: Advance does not move it,
  // so a test of ban expiry sets it directly.
  int64_t unixTime = 1700000000;
  std::map<std::string, std::string> files;
  bool noFolder = false;
  uint32_t nextRandom = 0;

  void Print(const char* text) override { printed.emplace_back(text); }
  void Kick(uint32_t playerId, const char* reason) override { kicks.emplace_back(playerId, reason); }
  void SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                    size_t size) override {
    SentFrame f{socket, addressNet, portNet, {}};
    const uint8_t* payload;
    size_t n;
    // A datagram that does not parse is still recorded, with an empty payload, so a test can see
    // that something was sent.
    if (ParseFrame(data, size, &payload, &n)) f.payload.assign(payload, payload + n);
    sent.push_back(f);
  }
  int64_t UnixTime() override { return unixTime; }
  BanFileRead ReadModuleFolderFile(const char* fileName, std::vector<char>* content) override {
    if (noFolder) return BanFileRead::NoFolder;
    auto it = files.find(fileName);
    if (it == files.end()) return BanFileRead::Missing;
    content->assign(it->second.begin(), it->second.end());
    return BanFileRead::Ok;
  }
  uint32_t Random() override { return nextRandom++; }
  uint16_t LocalPortNet(SocketHandle) override { return 0; }
  bool HashIdentity(const void* identity, size_t length, uint8_t (&guid)[16]) override {
    // The qualified call runs the base class's own hash, so the GUIDs in the tests are computed,
    // not invented. With hashFails set it is skipped and guid stays unwritten.
    return !hashFails && ServerSeam::HashIdentity(identity, length, guid);
  }
  bool hashFails = false;
};

class FakeMaster : public MasterPort {
 public:
  master::MasterData data;
  bool idle = true;
  int advanceCalls = 0;
  bool lastPresent = false;
  int reportSteps = 0;
  master::MasterResult reportResult = master::MasterResult::Done;

  void MarkDue(uint32_t) override {}
  bool Idle() const override { return idle; }
  bool Advance(uint32_t, bool playersPresent) override {
    ++advanceCalls;
    lastPresent = playersPresent;
    return true;
  }
  master::MasterResult StepReport(uint32_t) override {
    ++reportSteps;
    return reportResult;
  }
  const master::MasterData& Data() const override { return data; }
};

inline uint32_t Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t v;
  // Copying the bytes keeps a, b, c, d in this memory order, which is network order, whatever the
  // endianness of the host.
  std::memcpy(&v, bytes, 4);
  return v;
}
inline uint16_t Port(uint16_t host) {
  // High byte first: port 27000 is 0x6978 and is stored as 0x69, 0x78.
  const uint8_t bytes[2] = {static_cast<uint8_t>(host >> 8), static_cast<uint8_t>(host)};
  uint16_t v;
  std::memcpy(&v, bytes, 2);
  return v;
}

using test_support::Frame;
using test_support::SocketAddressBytes;

// One server core with fakes and a clock; players sit at 10.0.0.<slot+1>:27000+slot.
class ServerFixture {
 public:
  static constexpr SocketHandle kSocket = 77;
  FakeSeam seam;
  FakeMaster master;
  // Must stay below seam and master: members are built in declaration order, and the core is
  // handed both.
  ServerCore core{seam, master};
  uint32_t now = 1000;

  explicit ServerFixture(const char* variant = "none") { core.Reset(variant); }

  // Derived from the player number, not the slot, and cut to 8 bits: number 500 gives 501 - 256,
  // so 10.0.0.245.
  static uint32_t AddrOf(uint32_t id) { return Ip(10, 0, 0, static_cast<uint8_t>(id + 1)); }
  static uint16_t PortOf(uint32_t id) { return Port(static_cast<uint16_t>(27000 + id)); }

  void Join(uint32_t id, const char* name = "Player", const char* identity = nullptr) {
    // A null identity means none, while an empty string is passed as a real pointer with length 0;
    // the core treats the two differently.
    core.PlayerJoined(id, AddrOf(id), PortOf(id), name, identity,
                      identity ? static_cast<int32_t>(std::strlen(identity)) : 0);
  }
  // Delivers a datagram from player `id` through the receive filter; returns the source address
  // as the game would see it.
  std::vector<uint8_t> Receive(uint32_t id, const std::vector<uint8_t>& datagram) {
    auto from = SocketAddressBytes(AddrOf(id), PortOf(id));
    core.ReceiveFilter(kSocket, datagram.data(), datagram.size(), from.data(), from.size());
    return from;
  }
  std::vector<uint8_t> Answer(uint32_t id, const std::vector<uint8_t>& payload) { return Receive(id, Frame(payload)); }
  // Game traffic teaches the module the player's socket.
  void GameTraffic(uint32_t id) { Receive(id, {1, 2, 3}); }

  bool Run() { return core.Run(now); }
  void Advance(uint32_t ms) { now += ms; }
  // The payloads sent to player `id` since the last call.
  std::vector<std::vector<uint8_t>> TakeSent(uint32_t id) {
    std::vector<std::vector<uint8_t>> out;
    for (auto& f : seam.sent) {
      if (f.addressNet == AddrOf(id) && f.portNet == PortOf(id)) out.push_back(f.payload);
    }
    // Also drops the datagrams meant for other players, so a test that needs the output for two
    // players cannot call this once for each.
    seam.sent.clear();
    return out;
  }
  PlayerState StateOf(size_t slot) const { return core.Player(slot).state; }
};

}  // namespace tovrel::server::testing
