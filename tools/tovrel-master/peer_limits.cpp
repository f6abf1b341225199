/*
 * Turns peer text into IPv4 numbers and range tests, then uses them to bound what one address may
 * do. ReportGate::Admit checks the allowed ranges first and spends a token second, so an unlisted
 * sender never gets a bucket. A refusal raises an atomic counter and goes through a ThrottledLine,
 * which appends to the caller's vector. The bucket mutex is released before that line is added, so
 * the two locks are never held together.
 */
#include "peer_limits.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>

namespace tovrel::mastersrv {

bool ParseIpv4(const std::string& text, uint32_t* address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  *address = ntohl(parsed.s_addr);
  return true;
}

bool ParseIpv4Ranges(const std::string& list, std::vector<Ipv4Range>* ranges, std::string* error) {
  ranges->clear();
  size_t at = 0;
  for (;;) {
    // The last item has no comma, so npos is clamped to the list's size, which also ends the loop.
    // An empty list or a trailing comma yields an empty item, which is refused.
    const size_t end = std::min(list.find(',', at), list.size());
    const std::string item = list.substr(at, end - at);
    const size_t slash = item.find('/');
    Ipv4Range range;
    int prefix = 32;
    bool ok = ParseIpv4(item.substr(0, slash), &range.network);
    if (ok && slash != std::string::npos) {
      const std::string bits = item.substr(slash + 1);
      // Two digits at most keep atoi in range, and the digit test rejects signs and spaces. "33"
      // gets through here and fails the check against 32.
      ok = !bits.empty() && bits.size() <= 2 &&
           std::all_of(bits.begin(), bits.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
      prefix = ok ? std::atoi(bits.c_str()) : 0;
      ok = ok && prefix <= 32;
    }
    if (!ok) {
      *error = "'" + item + "' is not an IPv4 address or network (203.0.113.0/24)";
      return false;
    }
    // Shifting a 32-bit value by 32 is undefined, so /0 is handled apart. A /24 shifts by 8 and
    // gives 0xFFFFFF00.
    range.mask = prefix == 0 ? 0 : ~uint32_t{0} << (32 - prefix);
    if ((range.network & ~range.mask) != 0) {
      *error = "'" + item + "' has address bits set beyond its /" + std::to_string(prefix) + " prefix";
      return false;
    }
    ranges->push_back(range);
    if (end == list.size()) return true;
    at = end + 1;
  }
}

bool InRanges(const std::vector<Ipv4Range>& ranges, uint32_t address) {
  return std::any_of(ranges.begin(), ranges.end(),
                     [address](const Ipv4Range& r) { return (address & r.mask) == r.network; });
}

uint32_t PeerAddress(const std::string& peer) {
  uint32_t address = 0;
  return ParseIpv4(peer.substr(0, peer.rfind(':')), &address) ? address : 0;
}

int64_t SteadyNowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ThrottledLine::Add(const std::string& text, int64_t nowMs, std::vector<std::string>* log) {
  std::lock_guard<std::mutex> hold(mutex_);
  // Lines left out do not move lastMs_, so a steady stream still gets one through per interval.
  // With 10000 ms, calls at 0, 3000, 9000 and 10000 write the first and the last, which reports 2
  // left out.
  if (written_ && nowMs - lastMs_ < intervalMs_) {
    ++leftOut_;
    return;
  }
  std::string line = text;
  if (leftOut_ > 0) line += " (and " + std::to_string(leftOut_) + " more like it not logged)";
  log->push_back(std::move(line));
  written_ = true;
  lastMs_ = nowMs;
  leftOut_ = 0;
}

bool AddressConnections::TryOpen(uint32_t address) {
  std::lock_guard<std::mutex> hold(mutex_);
  size_t& open = open_[address];
  if (open >= limit_) return false;
  ++open;
  return true;
}

// Call once for each TryOpen that returned true; a call after a refusal would free a slot still in
// use.
void AddressConnections::Closed(uint32_t address) {
  std::lock_guard<std::mutex> hold(mutex_);
  const auto it = open_.find(address);
  if (it == open_.end()) return;
  if (--it->second == 0) open_.erase(it);
}

ReportGate::ReportGate(ReportGateOptions options)
    : options_(std::move(options)),
      capacity_(static_cast<double>(std::max(options_.perMinute, kMinReportBurst))) {}

bool ReportGate::Admit(const std::string& peer, int64_t nowMs, std::vector<std::string>* log) {
  const uint32_t address = PeerAddress(peer);
  const std::string who = peer.substr(0, peer.rfind(':'));
  if (!options_.allowed.empty() && !InRanges(options_.allowed, address)) {
    unlisted_.fetch_add(1, std::memory_order_relaxed);
    unlistedLine_.Add(peer + ": report refused: " + who + " is not in --report-from " + options_.allowedText +
                          "; closing",
                      nowMs, log);
    return false;
  }
  if (!TakeToken(address, nowMs)) {
    overRate_.fetch_add(1, std::memory_order_relaxed);
    rateLine_.Add(peer + ": report refused: " + who + " is over --report-rate " +
                      std::to_string(options_.perMinute) + " a minute; closing",
                  nowMs, log);
    return false;
  }
  return true;
}

bool ReportGate::TakeToken(uint32_t address, int64_t nowMs) {
  // 120 a minute gives 0.002 tokens per millisecond, one report every 500 ms once the burst is
  // spent.
  const double perMs = static_cast<double>(options_.perMinute) / 60000.0;
  auto refill = [this, perMs, nowMs](Bucket& b) {
    b.tokens = std::min(capacity_, b.tokens + static_cast<double>(nowMs - b.updatedMs) * perMs);
    b.updatedMs = nowMs;
  };
  std::lock_guard<std::mutex> hold(mutex_);
  // Addresses whose bucket has filled up again are forgotten, so the table stays as small as
  // the set of addresses reporting right now.
  if (buckets_.size() >= pruneAt_) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      refill(it->second);
      // Forgetting a full bucket loses nothing, because a new one also starts at capacity_.
      it = it->second.tokens >= capacity_ ? buckets_.erase(it) : std::next(it);
    }
    // Doubling spaces out the full sweeps when many buckets are still refilling: 3000 survivors
    // put the next one at 6000.
    pruneAt_ = std::max<size_t>(4096, buckets_.size() * 2);
  }
  const auto [it, fresh] = buckets_.try_emplace(address, Bucket{capacity_, nowMs});
  Bucket& bucket = it->second;
  if (!fresh) refill(bucket);
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

}  // namespace tovrel::mastersrv
