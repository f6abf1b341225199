// Receive-path overhead: game datagrams (no frames) through libc's recvfrom, plain and then
// intercepted the way the module intercepts it (module lock held, the real function called through
// the trampoline, the receive filter run over a table of 128 players; the sender is the player in
// the last slot, so every datagram costs the full linear search).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench_fixture.h"
#include "loopback_pair.h"
#include "frame/platform.h"
#include "intercept.h"

namespace tovrel::server::bench {
namespace {

using RecvfromFn = ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*);

struct Intercepted {
  RecursiveLock lock;
  InterceptTrampoline* trampoline = nullptr;
  std::unique_ptr<FullServer> server;
};
Intercepted* g_state = nullptr;

ssize_t Replacement(int s, void* buf, size_t len, int flags, sockaddr* from, socklen_t* fromlen) {
  LockGuard hold(g_state->lock);
  const ssize_t result = TrampolineAs<RecvfromFn>(g_state->trampoline)(s, buf, len, flags, from, fromlen);
  if (result > 0) {
    const size_t sourceLength = (from && fromlen) ? *fromlen : 0;
    g_state->server->core.ReceiveFilter(static_cast<SocketHandle>(s), static_cast<const uint8_t*>(buf),
                                        static_cast<size_t>(result), reinterpret_cast<uint8_t*>(from),
                                        sourceLength);
  }
  return result;
}

void ReceiveLoop(benchmark::State& state, SocketPair& pair) {
  for (auto _ : state) SendAndReceive(pair);
  state.SetItemsProcessed(state.iterations());
}

// The module's state for the replacement: the lock and a server whose last slot (player 127) is
// the sender, so every datagram costs the full lookup.
void SenderJoinsTheLastSlot(Intercepted& intercepted, const SocketPair& pair) {
  intercepted.lock.Create();
  intercepted.server = std::make_unique<FullServer>();
  uint32_t address;
  uint16_t port;
  pair.SenderAddress(&address, &port);
  intercepted.server->core.PlayerJoined(kMaxPlayers - 1, address, port, "BenchPlayer", nullptr, 0);
}

void BM_RecvfromPlain(benchmark::State& state) {
  SocketPair pair;
  if (!pair.Open()) return state.SkipWithError("no loopback socket");
  ReceiveLoop(state, pair);
}

// `isolated`: the trampoline on a page of its own, as the modules place it (NewTrampoline); otherwise
// a plain heap block beside the server's objects, for comparison.
void RecvfromIntercepted(benchmark::State& state, bool isolated) {
  SocketPair pair;
  if (!pair.Open()) return state.SkipWithError("no loopback socket");
  Intercepted intercepted;
  SenderJoinsTheLastSlot(intercepted, pair);
  const PlayerRecord& last = intercepted.server->core.Player(kMaxPlayers - 1);
  std::unique_ptr<InterceptTrampoline> heapTrampoline;
  if (isolated) {
    intercepted.trampoline = NewTrampoline();
  } else {
    heapTrampoline.reset(new InterceptTrampoline());
    intercepted.trampoline = heapTrampoline.get();
  }
  g_state = &intercepted;
  if (!InterceptFunction(reinterpret_cast<void*>(&::recvfrom), reinterpret_cast<void*>(&Replacement),
                         intercepted.trampoline)) {
    char why[64];
    std::snprintf(why, sizeof why, "recvfrom not interceptable (error %u)", InterceptLastError());
    if (isolated) DeleteTrampoline(intercepted.trampoline);
    return state.SkipWithError(why);
  }
  ReceiveLoop(state, pair);
  RestoreFunction(intercepted.trampoline, reinterpret_cast<void*>(&Replacement));
  if (isolated) DeleteTrampoline(intercepted.trampoline);
  g_state = nullptr;
  intercepted.lock.Destroy();
  state.counters["socket_learned"] = last.socket == static_cast<SocketHandle>(pair.receiver) ? 1 : 0;
}

// Plain and intercepted receives taking turns (TakeTurns); the median of the slices' ratios is the figure.
void BM_RecvfromTakingTurns(benchmark::State& state) {
  SocketPair pair;
  if (!pair.Open()) return state.SkipWithError("no loopback socket");
  Intercepted intercepted;
  SenderJoinsTheLastSlot(intercepted, pair);
  intercepted.trampoline = NewTrampoline();
  g_state = &intercepted;
  TakeTurns(
      state, pair,
      [&] {
        return InterceptFunction(reinterpret_cast<void*>(&::recvfrom), reinterpret_cast<void*>(&Replacement),
                                 intercepted.trampoline);
      },
      [&] { RestoreFunction(intercepted.trampoline, reinterpret_cast<void*>(&Replacement)); });
  DeleteTrampoline(intercepted.trampoline);
  g_state = nullptr;
  intercepted.lock.Destroy();
}

void BM_RecvfromIntercepted(benchmark::State& state) { RecvfromIntercepted(state, true); }
void BM_RecvfromInterceptedHeapTrampoline(benchmark::State& state) { RecvfromIntercepted(state, false); }

// What the replacement adds to each receive, without the system call: take the lock, run the
// filter over the full table for a game datagram from the last slot, release the lock.
void BM_ReplacementWorkOnly(benchmark::State& state) {
  RecursiveLock lock;
  lock.Create();
  auto server = std::make_unique<FullServer>();
  const uint32_t address = FullServer::Address(kMaxPlayers - 1);
  const uint16_t port = FullServer::Port(kMaxPlayers - 1);
  const uint8_t datagram[64] = "game datagram, no module frame";
  for (auto _ : state) {
    auto from = test_support::SocketAddressBytes(address, port);
    LockGuard hold(lock);
    server->core.ReceiveFilter(3, datagram, sizeof datagram, from.data(), from.size());
    benchmark::DoNotOptimize(from.data());
  }
  lock.Destroy();
}

BENCHMARK(BM_ReplacementWorkOnly);
BENCHMARK(BM_RecvfromPlain)->MinTime(2.0);
BENCHMARK(BM_RecvfromIntercepted)->MinTime(2.0);
BENCHMARK(BM_RecvfromInterceptedHeapTrampoline)->MinTime(2.0);
BENCHMARK(BM_RecvfromTakingTurns)->Iterations(41);

}  // namespace
}  // namespace tovrel::server::bench
