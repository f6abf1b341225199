// The client module's hot paths: the receive filter runs for every datagram the game receives,
// ModuleRun every frame, the process scan every 10 s.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/core/client_core.h"
#include "frame/opcodes.h"
#include "frame/packet_frame.h"
#include "frame_bytes.h"

namespace {

using namespace tovrel;
using namespace tovrel::client;

constexpr uint32_t kServerAddress = 0x0100007F;
constexpr uint16_t kServerPort = 0x3412;

class QuietSeam : public ClientSeam {
 public:
  void Print(const char*) override {}
  void SendDatagram(SocketHandle, uint32_t, uint16_t, const uint8_t*, size_t size) override { sent += size; }
  size_t sent = 0;
};

// 300 process names and 120 module names, none of them listed.
class BusyMachine : public ClientChecks {
 public:
  BusyMachine() {
    for (int i = 0; i < 300; ++i) processes.push_back("process-" + std::to_string(i) + ".exe");
    for (int i = 0; i < 120; ++i) modules.push_back("C:\\Windows\\System32\\module-" + std::to_string(i) + ".dll");
  }
  bool KnownGameBuild() override { return true; }
  bool GameCodeCrc(uint32_t, uint32_t, uint32_t* crc) override {
    *crc = 0;
    return true;
  }
  bool ForEachName(ScanSource source, NameVisitor visit, void* context) override {
    for (const auto& n : source == ScanSource::GameModules ? modules : processes) {
      if (!visit(context, n.c_str())) break;
    }
    return true;
  }
  std::vector<std::string> processes, modules;
};

class NoUpdate : public UpdatePort {
 public:
  void RequestUpdate(uint32_t) override {}
  bool UpdateWanted() const override { return false; }
  bool Advance(uint32_t) override { return true; }
};

using test_support::Frame;

std::vector<uint8_t> Source(uint16_t port) { return test_support::SocketAddressBytes(kServerAddress, port); }

struct Bench {
  QuietSeam seam;
  BusyMachine machine;
  NoUpdate update;
  ClientCore core{seam, machine, update};
  Bench() { core.SetServer(kServerAddress, kServerPort); }
};

// A game datagram of 200 bytes from the server: learn the socket, no frame.
void BM_FilterGameDatagram(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> datagram(200, 'g');
  std::vector<uint8_t> source = Source(kServerPort);
  for (auto _ : state) {
    b.core.ReceiveFilter(5, datagram.data(), datagram.size(), source.data(), source.size());
    benchmark::DoNotOptimize(source.data());
  }
}
BENCHMARK(BM_FilterGameDatagram);

// A hello frame from the server: CRC, handler, answer framed and sent, address blanked.
void BM_FilterHelloFrame(benchmark::State& state) {
  Bench b;
  const std::vector<uint8_t> frame = Frame({kOpHello});
  const std::vector<uint8_t> source = Source(kServerPort);
  std::vector<uint8_t> work = source;
  for (auto _ : state) {
    work = source;
    b.core.ReceiveFilter(5, frame.data(), frame.size(), work.data(), work.size());
  }
  benchmark::DoNotOptimize(b.seam.sent);
}
BENCHMARK(BM_FilterHelloFrame);

// ModuleRun with a full detection list between two scans (the usual frame).
void BM_ModuleRunIdle(benchmark::State& state) {
  Bench b;
  std::vector<uint8_t> list = {kOpDetectionList};
  for (int i = 0; i < 32; ++i) {
    const std::string name = "listed-" + std::to_string(i) + ".exe";
    const uint8_t head[11] = {static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(name.size()), 0, 0, 0};
    list.insert(list.end(), head, head + 11);
    list.insert(list.end(), name.begin(), name.end());
  }
  std::vector<uint8_t> frame = Frame(list);
  std::vector<uint8_t> source = Source(kServerPort);
  b.core.ReceiveFilter(5, frame.data(), frame.size(), source.data(), source.size());
  b.core.Run(0);  // the first scan
  uint32_t now = 1;
  for (auto _ : state) benchmark::DoNotOptimize(b.core.Run(now++ % 9000 + 1));
}
BENCHMARK(BM_ModuleRunIdle);

// One process scan: 420 names against 32 entries.
void BM_ProcessScan(benchmark::State& state) {
  BusyMachine machine;
  std::vector<uint8_t> entries;
  for (int i = 0; i < 32; ++i) {
    const std::string name = "listed-" + std::to_string(i) + ".exe";
    const uint8_t head[11] = {static_cast<uint8_t>(i), 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(name.size()), 0, 0, 0};
    entries.insert(entries.end(), head, head + 11);
    entries.insert(entries.end(), name.begin(), name.end());
  }
  DetectionList list;
  list.Replace(entries.data(), entries.size());
  for (auto _ : state) benchmark::DoNotOptimize(list.Scan(machine));
}
BENCHMARK(BM_ProcessScan);

}  // namespace

BENCHMARK_MAIN();
