// Fakes around the portable client core: a recording seam, scripted platform checks and an
// update port that counts its steps. Plus frame helpers shared by the tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "client/core/client_core.h"
#include "frame/packet_frame.h"
#include "frame_bytes.h"

namespace tovrel::client::testing {

struct SentDatagram {
  SocketHandle socket;
  uint32_t addressNet;
  uint16_t portNet;
  std::vector<uint8_t> payload;  // the frame's payload (the frame itself was checked)
};

class FakeSeam : public ClientSeam {
 public:
  void Print(const char* text) override { printed.emplace_back(text); }
  void SendDatagram(SocketHandle socket, uint32_t addressNet, uint16_t portNet, const uint8_t* data,
                    size_t size) override {
    const uint8_t* payload = nullptr;
    size_t n = 0;
    badFrames += ParseFrame(data, size, &payload, &n) ? 0 : 1;
    sent.push_back({socket, addressNet, portNet, std::vector<uint8_t>(payload, payload + n)});
  }
  std::vector<std::string> printed;
  std::vector<SentDatagram> sent;
  int badFrames = 0;
};

class FakeChecks : public ClientChecks {
 public:
  bool KnownGameBuild() override { return knownBuild; }
  bool GameCodeCrc(uint32_t offset, uint32_t length, uint32_t* crc) override {
    ++crcCalls;
    if (length == 0 || uint64_t{offset} + length > code.size()) return false;
    *crc = Crc32(code.data() + offset, length);
    return true;
  }
  bool ForEachName(ScanSource source, NameVisitor visit, void* context) override {
    ++(source == ScanSource::GameModules ? moduleWalks : processWalks);
    for (const auto& name : source == ScanSource::GameModules ? modules : processes) {
      if (!visit(context, name.c_str())) break;
    }
    return true;
  }
  bool knownBuild = true;
  std::vector<uint8_t> code = std::vector<uint8_t>(256, 0x90);
  std::vector<std::string> modules = {"C:\\games\\game.exe", "C:\\windows\\system32\\KERNEL32.dll"};
  std::vector<std::string> processes = {"explorer.exe", "game.exe"};
  int crcCalls = 0;
  int moduleWalks = 0;
  int processWalks = 0;
};

class FakeUpdate : public UpdatePort {
 public:
  void RequestUpdate(uint32_t version) override {
    wanted = true;
    requiredVersion = version;
  }
  bool UpdateWanted() const override { return wanted; }
  bool Advance(uint32_t now) override {
    advancedAt.push_back(now);
    if (finishOnAdvance) wanted = false;
    return !restartOnAdvance;
  }
  bool wanted = false;
  uint32_t requiredVersion = 0;
  bool finishOnAdvance = false;
  bool restartOnAdvance = false;
  std::vector<uint32_t> advancedAt;
};

constexpr uint32_t kServerAddress = 0x0A00A8C0;  // 192.168.0.10 in network order (little-endian host)
constexpr uint16_t kServerPort = 0x8769;         // 27015 in network order
constexpr SocketHandle kGameSocket = 77;

using test_support::Frame;

// A 16-byte IPv4 socket address as the platform lays it out (the test server's by default).
inline std::vector<uint8_t> SourceAddress(uint32_t addressNet = kServerAddress, uint16_t portNet = kServerPort) {
  return test_support::SocketAddressBytes(addressNet, portNet);
}

// The core with its fakes, pointed at the test server.
struct ClientFixture {
  FakeSeam seam;
  FakeChecks checks;
  FakeUpdate update;
  ClientCore core{seam, checks, update};

  ClientFixture() { core.SetServer(kServerAddress, kServerPort); }

  // Delivers one datagram from `source` through the receive filter; returns the source buffer
  // as the game would see it afterwards.
  std::vector<uint8_t> Receive(const std::vector<uint8_t>& datagram, std::vector<uint8_t> source = SourceAddress(),
                               SocketHandle socket = kGameSocket) {
    core.ReceiveFilter(socket, datagram.data(), datagram.size(), source.data(), source.size());
    return source;
  }
  void ReceivePayload(const std::vector<uint8_t>& payload) { Receive(Frame(payload)); }
  std::vector<uint8_t> LastPayload() const { return seam.sent.empty() ? std::vector<uint8_t>{} : seam.sent.back().payload; }
};

}  // namespace tovrel::client::testing
