// The loopback UDP pair the receive-path benchmarks send game datagrams through.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace tovrel::server::bench {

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
inline void SendAndReceive(const SocketPair& pair) {
  static const char out[64] = "game datagram, no module frame";
  char in[2048];
  sendto(pair.sender, out, sizeof out, 0, reinterpret_cast<const sockaddr*>(&pair.to), sizeof pair.to);
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  const ssize_t n = recvfrom(pair.receiver, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
  benchmark::DoNotOptimize(n);
}

// Plain and intercepted receives taking turns in slices of 20000 datagrams in one run: `intercept`
// (false: skip with an error) runs before each intercepted slice and `restore` after it, both
// untimed, so a machine whose speed drifts over seconds hits both alike. Sets the counters
// ratio_median (plain time / intercepted time, the median over the slices), plain_per_s,
// intercepted_per_s and added_ns.
template <typename Intercept, typename Restore>
void TakeTurns(benchmark::State& state, const SocketPair& pair, Intercept intercept, Restore restore) {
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
    if (!intercept()) {
      state.SkipWithError("recvfrom not interceptable");
      break;
    }
    const double hooked = slice();
    restore();
    ratios.push_back(plain / hooked);
    plainSeconds += plain;
    interceptedSeconds += hooked;
  }
  if (ratios.empty()) return;
  std::sort(ratios.begin(), ratios.end());
  const double slices = static_cast<double>(ratios.size()) * kSlice;
  state.counters["ratio_median"] = ratios[ratios.size() / 2];
  state.counters["plain_per_s"] = slices / plainSeconds;
  state.counters["intercepted_per_s"] = slices / interceptedSeconds;
  state.counters["added_ns"] = 1e9 * (interceptedSeconds - plainSeconds) / slices;
}

}  // namespace tovrel::server::bench
