// Receive-path overhead: game datagrams (no frames) through libc's recvfrom, plain and then
// intercepted the way the module intercepts it (module lock held, the real function called through
// the trampoline, the receive filter run over a table of 128 players; the sender is the player in
// the last slot, so every datagram costs the full linear search).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_fixture.h"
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

// A loopback pair: the sender is bound to the address/port of player 127.
struct SocketPair {
  int sender = -1;
  int receiver = -1;
  sockaddr_in to{};
  bool Open() {
    sender = socket(AF_INET, SOCK_DGRAM, 0);
    receiver = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(receiver, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t n = sizeof to;
    getsockname(receiver, reinterpret_cast<sockaddr*>(&to), &n);
    return bind(sender, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~SocketPair() {
    if (sender >= 0) close(sender);
    if (receiver >= 0) close(receiver);
  }
  // The sender's own address and port, network order.
  void SenderAddress(uint32_t* address, uint16_t* port) const {
    sockaddr_in me{};
    socklen_t n = sizeof me;
    getsockname(sender, reinterpret_cast<sockaddr*>(&me), &n);
    *address = me.sin_addr.s_addr;
    *port = me.sin_port;
  }
};

// One game datagram from the sender, received through whatever recvfrom is now.
void SendAndReceive(const SocketPair& pair) {
  static const char out[64] = "game datagram, no module frame";
  char in[2048];
  sendto(pair.sender, out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&pair.to), sizeof pair.to);
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = recvfrom(pair.receiver, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  benchmark::DoNotOptimize(n);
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

// Plain and intercepted receives taking turns in short slices of one run (the function is
// intercepted before each intercepted slice and restored after it), so a machine whose speed
// drifts over seconds hits both alike; the median of the slices' ratios is the figure.
void BM_RecvfromTakingTurns(benchmark::State& state) {
  SocketPair pair;
  if (!pair.Open()) return state.SkipWithError("no loopback socket");
  Intercepted intercepted;
  SenderJoinsTheLastSlot(intercepted, pair);
  intercepted.trampoline = NewTrampoline();
  g_state = &intercepted;
  const int kSlice = 20000;
  auto slice = [&] {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSlice; ++i) SendAndReceive(pair);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::vector<double> ratios;
  double plainSeconds = 0, interceptedSeconds = 0;
  for (auto _ : state) {
    const double plain = slice();
    if (!InterceptFunction(reinterpret_cast<void*>(&::recvfrom), reinterpret_cast<void*>(&Replacement),
                           intercepted.trampoline)) {
      state.SkipWithError("recvfrom not interceptable");
      break;
    }
    const double hooked = slice();
    RestoreFunction(intercepted.trampoline, reinterpret_cast<void*>(&Replacement));
    ratios.push_back(plain / hooked);
    plainSeconds += plain;
    interceptedSeconds += hooked;
  }
  DeleteTrampoline(intercepted.trampoline);
  g_state = nullptr;
  intercepted.lock.Destroy();
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double slices = static_cast<double>(ratios.size()) * kSlice;
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["plain_per_s"] = slices / plainSeconds;
  state.counters["intercepted_per_s"] = slices / interceptedSeconds;
  state.counters["added_ns"] = 1e9 * (interceptedSeconds - plainSeconds) / slices;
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
