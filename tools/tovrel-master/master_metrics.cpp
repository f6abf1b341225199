/*
 * Counts what the master serves, refuses and drops, and renders it as Prometheus text.
 * Constructing a Family appends its header lines at once and each Sample call appends a value, so
 * the order of statements in Render is the order of the output. The numbers come from atomics
 * owned here, from the per-file map behind filesMutex_, and from the snapshot the caller passes
 * in. The atomics are loaded one by one, so a scrape under load may mix counts from slightly
 * different moments.
 */
#include "master_metrics.h"

#include <ctime>
#include <utility>
#include <vector>

namespace tovrel::mastersrv {

namespace {

// Relaxed order is enough because each counter stands alone and no other data is published through
// it.
uint64_t Load(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

// One metric family: its HELP and TYPE lines, then its samples.
class Family {
 public:
  // Keeps the pointers to the output and the name without copying, so both must outlive the
  // object; the names used here are string literals.
  Family(std::string* out, const char* name, const char* type, const char* help) : out_(out), name_(name) {
    *out_ += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  }
  Family& Sample(uint64_t value) { return Sample("", value); }
  // `labels` as written between the braces: key="escaped value",...
  Family& Sample(const std::string& labels, uint64_t value) {
    *out_ += name_;
    if (!labels.empty()) *out_ += "{" + labels + "}";
    *out_ += " " + std::to_string(value) + "\n";
    // Returning the object lets calls chain, even on an unnamed Family, which lives until the end
    // of the full statement.
    return *this;
  }

 private:
  std::string* out_;
  const char* name_;
};

std::string Label(const char* key, const std::string& value) {
  return std::string(key) + "=\"" + MetricsLabelValue(value) + "\"";
}

}  // namespace

// Works in one pass over the input, so the backslashes it adds are not escaped again: a"b becomes
// a\"b.
std::string MetricsLabelValue(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    if (c == '\\') escaped += "\\\\";
    else if (c == '"') escaped += "\\\"";
    else if (c == '\n') escaped += "\\n";
    else escaped += c;
  }
  return escaped;
}

MasterMetrics::MasterMetrics() : startTime_(static_cast<int64_t>(std::time(nullptr))) {}

void MasterMetrics::UpdateSent(const std::string& file, uint64_t bytes) {
  std::lock_guard<std::mutex> hold(filesMutex_);
  // The first download of a file creates its entry with zero counts, so a file has no sample until
  // it has been sent once.
  FileCounters& counters = files_[file];
  ++counters.downloads;
  counters.bytes += bytes;
}

std::string MasterMetrics::Render(const MetricsSnapshot& s) {
  std::string out;
  // Needs one name for each ExchangeKind before kCount, in the same order, since the index below
  // picks both the name and the counter.
  static const char* const kExchangeNames[] = {"server_version", "client_version", "data", "server_update",
                                               "client_update"};
  Family exchanges(&out, "tovrel_master_exchanges_total", "counter",
                   "Answers served to modules, by kind of request.");
  for (size_t i = 0; i < static_cast<size_t>(ExchangeKind::kCount); ++i) {
    exchanges.Sample(Label("kind", kExchangeNames[i]), Load(exchanges_[i]));
  }

  std::vector<std::pair<std::string, FileCounters>> files;
  {
    // Copies the map so that UpdateSent waits only for the copy and not for the formatting. Both
    // families below use this one copy, so their downloads and bytes belong together.
    std::lock_guard<std::mutex> hold(filesMutex_);
    files.assign(files_.begin(), files_.end());
  }
  Family downloads(&out, "tovrel_master_update_downloads_total", "counter",
                   "Update downloads started, by file in the data folder.");
  for (const auto& [file, counters] : files) downloads.Sample(Label("file", file), counters.downloads);
  Family bytes(&out, "tovrel_master_update_bytes_total", "counter",
               "Bytes of update answers handed out (size and signed file), by file.");
  for (const auto& [file, counters] : files) bytes.Sample(Label("file", file), counters.bytes);

  Family(&out, "tovrel_master_protocol_faults_total", "counter",
         "Connections closed for bytes outside the protocol.")
      .Sample(Load(protocolFaults_));
  Family(&out, "tovrel_master_reports_received_total", "counter",
         "Well-formed detection reports read, refused ones included.")
      .Sample(Load(reportsReceived_));
  Family(&out, "tovrel_master_reports_refused_total", "counter",
         "Detection reports refused by --report-from or --report-rate.")
      .Sample(Label("reason", "report_from"), s.gate.unlisted)
      .Sample(Label("reason", "report_rate"), s.gate.overRate);
  // Without a queue these families are left out altogether, so a scrape does not show zeros for a
  // store that is not in use.
  if (s.haveQueue) {
    Family(&out, "tovrel_master_reports_stored_total", "counter", "Detection reports committed to the store.")
        .Sample(s.queue.stored);
    Family(&out, "tovrel_master_reports_dropped_total", "counter",
           "Detection reports not stored because --report-queue was full (they are in the log).")
        .Sample(s.queue.dropped);
    Family(&out, "tovrel_master_report_store_retries_total", "counter",
           "Writes to the report store that failed and were tried again.")
        .Sample(s.queue.failedWrites);
    Family(&out, "tovrel_master_report_queue_length", "gauge",
           "Detection reports waiting for the store, the batch being written included.")
        .Sample(s.queue.waiting);
  }

  Family(&out, "tovrel_master_open_connections", "gauge", "Module connections open now.")
      .Sample(s.openConnections);
  Family(&out, "tovrel_master_connections_accepted_total", "counter", "Module connections taken.")
      .Sample(Load(accepted_));
  Family(&out, "tovrel_master_connections_refused_total", "counter",
         "Module connections closed at once, by the limit that refused them.")
      .Sample(Label("reason", "max_connections"), Load(refused_[static_cast<size_t>(RefusalKind::kMaxConnections)]))
      .Sample(Label("reason", "max_per_address"), Load(refused_[static_cast<size_t>(RefusalKind::kMaxPerAddress)]));
  Family(&out, "tovrel_master_connections_dropped_total", "counter",
         "Module connections ended by --timeout (idle) or --deadline.")
      .Sample(Label("reason", "timeout"), Load(dropped_[static_cast<size_t>(DropKind::kIdle)]))
      .Sample(Label("reason", "deadline"), Load(dropped_[static_cast<size_t>(DropKind::kDeadline)]));

  Family(&out, "tovrel_master_reloads_total", "counter", "Reloads of the data folder (SIGHUP), by result.")
      .Sample(Label("result", "success"), Load(reloadsOk_))
      .Sample(Label("result", "failure"), Load(reloadsFailed_));
  if (s.catalog) {
    Family(&out, "tovrel_master_published_version", "gauge", "Module version the master announces, by module kind.")
        .Sample(Label("module", "server"), s.catalog->versions[kServerModule])
        .Sample(Label("module", "client"), s.catalog->versions[kClientModule]);
  }
  Family(&out, "tovrel_master_start_time_seconds", "gauge", "Unix time the master started.")
      .Sample(static_cast<uint64_t>(startTime_));
  return out;
}

}  // namespace tovrel::mastersrv
