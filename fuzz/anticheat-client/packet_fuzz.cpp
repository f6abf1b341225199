// The client's packet handler, fed through the receive filter: datagrams from the server and from
// strangers, ModuleRun calls, console commands, all chosen by the fuzzer's bytes.
//   op 0: framed payload from the server (the fuzzer chooses length and bytes; the CRC is made valid)
//   op 1: raw datagram from the server or a stranger, with a source buffer of the fuzzer's length
//   op 2: ModuleRun after advancing the clock (the self-update ends now and then)
//   op 3: console command
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/core/client_core.h"
#include "frame/packet_frame.h"
#include "frame_bytes.h"
#include "fuzz_input.h"

using namespace tovrel;
using namespace tovrel::client;

namespace {

constexpr uint32_t kServerAddress = 0x0100007F;
constexpr uint16_t kServerPort = 0x3412;

class CheckingSeam : public ClientSeam {
 public:
  void Print(const char* text) override {
    if (std::strlen(text) > 4096) __builtin_trap();
  }
  void SendDatagram(SocketHandle, uint32_t address, uint16_t port, const uint8_t* data, size_t size) override {
    const uint8_t* p;
    size_t n;
    // The module only sends valid frames, and only to its server.
    if (!ParseFrame(data, size, &p, &n) || address != kServerAddress || port != kServerPort) __builtin_trap();
  }
};

class SmallGame : public ClientChecks {
 public:
  bool KnownGameBuild() override { return true; }
  bool GameCodeCrc(uint32_t offset, uint32_t length, uint32_t* crc) override {
    if (length == 0 || uint64_t{offset} + length > sizeof code_) return false;
    *crc = Crc32(code_ + offset, length);
    return true;
  }
  bool ForEachName(ScanSource source, NameVisitor visit, void* context) override {
    static const char* const kModules[] = {"game.exe", "C:\\w\\kernel32.dll", "x"};
    static const char* const kProcesses[] = {"explorer.exe", "aimbot.exe", ""};
    for (const char* name : source == ScanSource::GameModules ? kModules : kProcesses) {
      if (!visit(context, name)) break;
    }
    return true;
  }

 private:
  uint8_t code_[512] = {0x55, 0x48, 0x89, 0xE5};
};

class FakeUpdate : public UpdatePort {
 public:
  void RequestUpdate(uint32_t) override { wanted_ = true; }
  bool UpdateWanted() const override { return wanted_; }
  bool Advance(uint32_t now) override {
    if (now % 3 == 0) wanted_ = false;
    return true;
  }

 private:
  bool wanted_ = false;
};

// The server's address (or a stranger's port there) in a source buffer of `length` bytes (at most
// 64): cut short, or followed by zeros.
std::vector<uint8_t> Source(bool fromServer, size_t length) {
  const uint16_t port = fromServer ? kServerPort : static_cast<uint16_t>(kServerPort + 1);
  std::vector<uint8_t> a = test_support::SocketAddressBytes(kServerAddress, port);
  a.resize(length < 64 ? length : 64, 0);
  return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckingSeam seam;
  SmallGame game;
  FakeUpdate update;
  ClientCore core(seam, game, update);
  core.SetServer(kServerAddress, kServerPort);
  test_support::FuzzInput in{data, size};
  uint32_t now = 0;
  while (in.left > 0) {
    switch (in.Byte() & 3) {
      case 0: {
        // Payload length up to 1100 (detection lists reach 1024 bytes).
        const size_t length = 1 + ((static_cast<size_t>(in.Byte()) << 8 | in.Byte()) % 1100);
        std::vector<uint8_t> payload = in.Bytes(length);
        if (payload.empty()) payload.push_back(0);
        const std::vector<uint8_t> frame = test_support::Frame(payload);
        std::vector<uint8_t> source = Source(true, 16);
        core.ReceiveFilter(5, frame.data(), frame.size(), source.data(), source.size());
        for (uint8_t b : source) {
          if (b != 0) __builtin_trap();  // a frame from the server is always blanked
        }
        break;
      }
      case 1: {
        const uint8_t how = in.Byte();
        std::vector<uint8_t> datagram = in.Bytes(in.Byte());
        std::vector<uint8_t> source = Source((how & 1) != 0, how >> 1);
        const std::vector<uint8_t> before = source;
        core.ReceiveFilter(6, datagram.data(), datagram.size(), source.data(), source.size());
        const uint8_t* p;
        size_t n;
        const bool handled = source.size() >= 16 && (how & 1) && ParseFrame(datagram.data(), datagram.size(), &p, &n);
        if (!handled && source != before) __builtin_trap();  // everything else passes untouched
        break;
      }
      case 2:
        now += static_cast<uint32_t>(in.Byte()) * 97u;
        core.Run(now);
        break;
      case 3: {
        static const char* const kCommands[] = {"guid", "PLAYERS", "players", "x"};
        core.Command(kCommands[in.Byte() & 3]);
        break;
      }
    }
    if (core.Queue().Count() > kTextQueueSlots || core.Detections().Count() > kMaxDetectionEntries) __builtin_trap();
  }
  core.Shutdown();
  return 0;
}
