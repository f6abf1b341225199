// What one peer address may take of the master: connections open at once, detection reports
// stored per minute, and whether it may report at all (--report-from). Every refusal is logged,
// but at most one line per kind of refusal every few seconds, so an attacker cannot flood the
// log with them. All of it is shared by the event loops and safe to use from any of them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovrel::mastersrv {

// An IPv4 network, both in host byte order.
struct Ipv4Range {
  uint32_t network = 0;
  uint32_t mask = 0;
};

// Dotted IPv4 ("203.0.113.7"), host byte order. False on anything else.
bool ParseIpv4(const std::string& text, uint32_t* address);
// "203.0.113.0/24,198.51.100.7" (a plain address is a /32). False with a message on a bad item,
// host bits set below the prefix included (a typo that would let more in than meant).
bool ParseIpv4Ranges(const std::string& list, std::vector<Ipv4Range>* ranges, std::string* error);
bool InRanges(const std::vector<Ipv4Range>& ranges, uint32_t address);
// The address part of "a.b.c.d:port", host byte order; 0 when it is not one.
uint32_t PeerAddress(const std::string& peer);

// Milliseconds of a steady clock (the event loops' clock).
int64_t SteadyNowMs();

// One kind of refusal line: the first is written at once, later ones at most once per interval,
// each saying how many were left out since the last.
class ThrottledLine {
 public:
  explicit ThrottledLine(int64_t intervalMs = 10000) : intervalMs_(intervalMs) {}
  // Appends `text` to `log` unless a line of this kind went out less than the interval ago.
  void Add(const std::string& text, int64_t nowMs, std::vector<std::string>* log);

 private:
  std::mutex mutex_;
  const int64_t intervalMs_;
  bool written_ = false;
  int64_t lastMs_ = 0;
  size_t leftOut_ = 0;
};

// Connections open per address.
class AddressConnections {
 public:
  explicit AddressConnections(size_t limit) : limit_(limit) {}
  // Counts one more for `address`; false (nothing counted) when it has `limit` open already.
  bool TryOpen(uint32_t address);
  void Closed(uint32_t address);
  size_t Limit() const { return limit_; }

 private:
  std::mutex mutex_;
  const size_t limit_;
  std::unordered_map<uint32_t, size_t> open_;
};

// The settings of the report gate. The bucket of an address holds max(perMinute, kMinReportBurst)
// reports and refills at perMinute: a game server may send a few full connections at once.
constexpr size_t kDefaultReportsPerMinute = 120;
constexpr size_t kMinReportBurst = 512;

struct ReportGateOptions {
  std::vector<Ipv4Range> allowed;  // empty: every address may report
  std::string allowedText;         // as given, for the log
  size_t perMinute = kDefaultReportsPerMinute;
};

// Decides for each detection report whether it is taken (logged and stored).
class ReportGate {
 public:
  explicit ReportGate(ReportGateOptions options);
  // True when the report of `peer` ("a.b.c.d:port") is taken; otherwise a throttled line about
  // the refusal goes to `log` and the connection should end.
  bool Admit(const std::string& peer, std::vector<std::string>* log) { return Admit(peer, SteadyNowMs(), log); }
  bool Admit(const std::string& peer, int64_t nowMs, std::vector<std::string>* log);

  // Reports refused so far, by reason (for the metrics).
  struct Refusals {
    uint64_t unlisted = 0;  // sender not in --report-from
    uint64_t overRate = 0;  // sender over --report-rate
  };
  Refusals Counted() const {
    return Refusals{unlisted_.load(std::memory_order_relaxed), overRate_.load(std::memory_order_relaxed)};
  }

 private:
  struct Bucket {
    double tokens = 0;
    int64_t updatedMs = 0;
  };
  bool TakeToken(uint32_t address, int64_t nowMs);

  const ReportGateOptions options_;
  const double capacity_;
  std::mutex mutex_;
  std::unordered_map<uint32_t, Bucket> buckets_;
  size_t pruneAt_ = 4096;
  ThrottledLine unlistedLine_;
  ThrottledLine rateLine_;
  std::atomic<uint64_t> unlisted_{0};
  std::atomic<uint64_t> overRate_{0};
};

}  // namespace tovrel::mastersrv
