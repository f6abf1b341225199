// The master's counters and gauges, written out in the Prometheus text exposition format.
//
// Everything on the exchange path is a relaxed atomic increment: the event loops never wait for
// each other or for a scrape. Only the per-file update counters take a lock, once per download
// (a download is megabytes). The values that other parts keep themselves (the report queue's
// counts, the report gate's refusals, the open connections, the catalog) are read when a scrape
// asks for them, through MetricsSnapshot.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "master_catalog.h"
#include "peer_limits.h"
#include "report_queue.h"

namespace tovrel::mastersrv {

// The answers a module can be served ("kind" label of tovrel_master_exchanges_total).
enum class ExchangeKind : uint8_t { kServerVersion, kClientVersion, kData, kServerUpdate, kClientUpdate, kCount };
enum class RefusalKind : uint8_t { kMaxConnections, kMaxPerAddress, kCount };
enum class DropKind : uint8_t { kIdle, kDeadline, kCount };

// What a scrape reads from the other parts at that moment.
struct MetricsSnapshot {
  size_t openConnections = 0;
  std::shared_ptr<const MasterCatalog> catalog;
  bool haveQueue = false;  // false with --reports none
  ReportQueue::Counts queue;
  ReportGate::Refusals gate;
};

class MasterMetrics {
 public:
  MasterMetrics();

  void Exchange(ExchangeKind kind) { Add(exchanges_[static_cast<size_t>(kind)]); }
  void UpdateSent(const std::string& file, uint64_t bytes);
  void ReportReceived() { Add(reportsReceived_); }
  void ProtocolFault() { Add(protocolFaults_); }
  void Accepted() { Add(accepted_); }
  void Refused(RefusalKind kind) { Add(refused_[static_cast<size_t>(kind)]); }
  void Dropped(DropKind kind) { Add(dropped_[static_cast<size_t>(kind)]); }
  void Reloaded(bool ok) { Add(ok ? reloadsOk_ : reloadsFailed_); }

  // The whole exposition text (version 0.0.4).
  std::string Render(const MetricsSnapshot& snapshot);

 private:
  struct FileCounters {
    uint64_t downloads = 0;
    uint64_t bytes = 0;
  };
  static void Add(std::atomic<uint64_t>& counter) { counter.fetch_add(1, std::memory_order_relaxed); }

  const int64_t startTime_;
  std::atomic<uint64_t> exchanges_[static_cast<size_t>(ExchangeKind::kCount)] = {};
  std::atomic<uint64_t> reportsReceived_{0};
  std::atomic<uint64_t> protocolFaults_{0};
  std::atomic<uint64_t> accepted_{0};
  std::atomic<uint64_t> refused_[static_cast<size_t>(RefusalKind::kCount)] = {};
  std::atomic<uint64_t> dropped_[static_cast<size_t>(DropKind::kCount)] = {};
  std::atomic<uint64_t> reloadsOk_{0};
  std::atomic<uint64_t> reloadsFailed_{0};
  std::mutex filesMutex_;
  std::map<std::string, FileCounters> files_;  // every file served since the start, also after a reload
};

// A label value in the exposition format: backslash, double quote and line feed escaped.
std::string MetricsLabelValue(const std::string& text);

}  // namespace tovrel::mastersrv
