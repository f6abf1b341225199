// Receive-path overhead through the shipped Linux module: libTovrelServer.so loaded with dlopen,
// Init intercepting the C library's recvfrom, a full table of 128 players with the sender in the
// last slot, game datagrams (no frames) received plain and intercepted taking turns in one run.
#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "loopback_pair.h"
#include "server/core/player_record.h"
#include "tovrel_modules.h"

namespace tovrel::server::bench {
namespace {

void QuietPrint(const char*) {}
void NoKick(uint32_t, const char*) {}

// out/host/libTovrelServer.so for a benchmark in out/host/bench.
std::string BuiltModule() {
  return (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "libTovrelServer.so").string();
}

void BM_ModuleSoTakingTurns(benchmark::State& state) {
  SocketPair pair;
  if (!pair.Open()) return state.SkipWithError("no loopback socket");
  void* module = dlopen(BuiltModule().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return state.SkipWithError("libTovrelServer.so not loadable");
  const auto init = reinterpret_cast<TovrelServerInitFn>(dlsym(module, TOVREL_EXPORT_INIT));
  uint32_t address;
  uint16_t port;
  pair.SenderAddress(&address, &port);
  TovrelModuleExitFn exit = nullptr;
  TovrelModuleRunFn run = nullptr;
  TovrelModuleCommandFn command = nullptr;
  TovrelPlayerJoinedFn joined = nullptr;
  TovrelPlayerLeftFn left = nullptr;
  // Init, then 127 players elsewhere and the sender last: every datagram looks up a full table.
  const auto start = [&] {
    if (!init || !init("ctf", &QuietPrint, &NoKick, nullptr, &exit, &run, &command, &joined, &left)) return false;
    const uint32_t last = static_cast<uint32_t>(kMaxPlayers - 1);
    for (uint32_t slot = 0; slot < last; ++slot) joined(slot, htonl(0x0a000000u + slot), htons(27000), "Other", nullptr, 0);
    joined(last, address, port, "BenchPlayer", nullptr, 0);
    return true;
  };
  TakeTurns(state, pair, start, [&] { exit(); });
  dlclose(module);
}

BENCHMARK(BM_ModuleSoTakingTurns)->Iterations(41);

}  // namespace
}  // namespace tovrel::server::bench
