// tovrel-master: the reference master server of the anti-cheat modules.
//   tovrel-master --data DIR [--bind ADDR] [--port N] [--port-file PATH] [--log PATH]
//                 [--timeout SECONDS] [--deadline SECONDS] [--max-connections N]
//                 [--max-per-address N] [--scramble N] [--public-key HEX]
//                 [--reports none|URL|FILE] [--reports-password-file PATH] [--report-queue N]
//                 [--report-from CIDR[,CIDR...]] [--report-rate N] [--threads N]
//                 [--metrics ADDR:PORT]
//   tovrel-master reports ...   (see reports_command.h)
// See docs/tovrel-master.md.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "master_catalog.h"
#include "master_log.h"
#include "master_metrics.h"
#include "master_server.h"
#include "metrics_http.h"
#include "peer_limits.h"
#include "report_queue.h"
#include "report_store.h"
#include "reports_command.h"
#include "tovrel/crypto/update_signature.h"
#include "tovrel/master/master_settings.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tovrel-master --data DIR [--bind ADDR] [--port N] [--port-file PATH] [--log PATH]\n"
               "                     [--timeout SECONDS] [--deadline SECONDS] [--max-connections N]\n"
               "                     [--max-per-address N] [--scramble N] [--public-key HEX]\n"
               "                     [--reports none|URL|FILE] [--reports-password-file PATH]\n"
               "                     [--report-queue N] [--report-from CIDR[,CIDR...]] [--report-rate N]\n"
               "                     [--threads N] [--metrics ADDR:PORT]\n"
               "       tovrel-master reports --help\n");
  return 2;
}

bool Number(const std::string& text, long low, long high, long* out) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || v < low || v > high) return false;
  *out = v;
  return true;
}

// A password in the --reports URL is overwritten in the process's own argument memory, so the
// process list shows it no longer once the master runs (it was visible until then: hence the
// warning in the log).
void HidePasswordFromProcessList(char* url) {
  const std::string text = url;
  for (const auto& [at, length] : tovrel::mastersrv::ConnectionPasswordSpans(text)) std::memset(url + at, '*', length);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovrel::mastersrv;
  // The log and the report store hold players' addresses and names: every file the master or a
  // query makes is its owner's alone.
  ::umask(077);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "reports") {
    return RunReportsCommand(std::vector<std::string>(args.begin() + 1, args.end()),
                             static_cast<int64_t>(std::time(nullptr)), stdout, stderr);
  }
  MasterServerOptions options;
  options.port = tovrel::master::kDefaultMasterPort;
  options.scramble = tovrel::master::kReportScrambleByte;
  std::string data;
  std::string logPath;
  std::string keyHex = tovrel::master::kUpdatePublicKeyHex;
  std::string reports;  // empty: reports.db in the data folder
  std::string passwordFile;
  size_t reportQueue = kDefaultReportQueueBound;
  ReportGateOptions gate;
  std::string metricsAddress;  // empty: no metrics port
  uint16_t metricsPort = 0;
  std::string error;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Usage();
    const std::string& name = args[i];
    const std::string& value = args[++i];
    long n = 0;
    if (name == "--data") data = value;
    else if (name == "--bind") options.bind = value;
    else if (name == "--port" && Number(value, 0, 65535, &n)) options.port = static_cast<uint16_t>(n);
    else if (name == "--port-file") options.portFile = value;
    else if (name == "--log") logPath = value;
    else if (name == "--timeout" && Number(value, 1, 3600, &n)) options.idleTimeoutMs = static_cast<int>(n * 1000);
    else if (name == "--deadline" && Number(value, 1, 86400, &n)) options.deadlineMs = static_cast<int>(n * 1000);
    else if (name == "--max-connections" && Number(value, 1, 1000000, &n)) options.maxConnections = static_cast<size_t>(n);
    else if (name == "--max-per-address" && Number(value, 1, 1000000, &n)) options.maxPerAddress = static_cast<size_t>(n);
    else if (name == "--scramble" && Number(value, 0, 255, &n)) options.scramble = static_cast<uint8_t>(n);
    else if (name == "--public-key") keyHex = value;
    else if (name == "--reports" && !value.empty()) {
      reports = value;
      if (IsPostgresUrl(reports)) HidePasswordFromProcessList(argv[i + 1]);
    } else if (name == "--reports-password-file" && !value.empty()) passwordFile = value;
    else if (name == "--report-rate" && Number(value, 1, 1000000, &n)) gate.perMinute = static_cast<size_t>(n);
    else if (name == "--report-from") {
      if (!ParseIpv4Ranges(value, &gate.allowed, &error)) {
        std::fprintf(stderr, "tovrel-master: --report-from: %s\n", error.c_str());
        return 2;
      }
      gate.allowedText = value;
    }
    else if (name == "--threads" && Number(value, 1, 256, &n)) options.threads = static_cast<size_t>(n);
    else if (name == "--report-queue" && Number(value, 1, 10000000, &n)) reportQueue = static_cast<size_t>(n);
    else if (name == "--metrics") {
      if (!ParseListenAddress(value, &metricsAddress, &metricsPort)) {
        std::fprintf(stderr, "tovrel-master: --metrics takes ADDR:PORT with an IPv4 address (127.0.0.1:9231)\n");
        return 2;
      }
    }
    else return Usage();
  }
  if (data.empty()) return Usage();
  uint8_t key[tovrel::crypto::kP256PublicKeySize];
  if (!tovrel::crypto::ParsePublicKeyHex(keyHex.c_str(), key)) {
    std::fprintf(stderr, "tovrel-master: --public-key must be 130 hex digits (04...)\n");
    return 2;
  }
  MasterLog log;
  if (!log.Open(logPath)) {
    std::fprintf(stderr, "tovrel-master: cannot open log %s\n", logPath.c_str());
    return 1;
  }
  const std::vector<uint8_t> publicKey(key, key + sizeof key);
  auto loader = [data, publicKey](std::shared_ptr<const MasterCatalog>* catalog, std::string* error) {
    return LoadCatalog(data, publicKey.data(), catalog, error);
  };
  auto fail = [&log, &logPath](const std::string& error) {
    log.Line("cannot start: " + error);
    if (!logPath.empty()) std::fprintf(stderr, "tovrel-master: %s\n", error.c_str());
    return 1;
  };
  std::string password;
  if (!passwordFile.empty() && !ReadPasswordFile(passwordFile, &password, &error)) return fail(error);
  if (IsPostgresUrl(reports) && !ConnectionPasswordSpans(reports).empty()) {
    log.Line("warning: the --reports URL holds a password, which other users of this machine could read in the "
             "process list while the master started; give it with --reports-password-file, PGPASSFILE "
             "(~/.pgpass) or PGPASSWORD instead");
  }
  std::unique_ptr<ReportQueue> queue;
  if (reports != "none") {
    std::unique_ptr<ReportStore> store = MakeReportStore(reports, data, password);
    // A local file that cannot be opened is a setting to fix now; a database server that is down
    // only delays storing (the queue waits for it).
    if (!IsPostgresUrl(reports) && !store->Connect(true, &error)) return fail(error);
    log.Line("detection reports go to " + store->Describe());
    queue = std::make_unique<ReportQueue>(std::move(store), reportQueue, log);
    options.reports = queue.get();
  }
  ReportGate reportGate(gate);
  options.reportGate = &reportGate;
  if (!gate.allowed.empty()) log.Line("detection reports are taken only from " + gate.allowedText);
  MasterMetrics metrics;
  options.metrics = &metrics;
  MasterServer server(options, loader, log);
  MetricsServer metricsServer(
      [&] {
        MetricsSnapshot snapshot;
        snapshot.openConnections = server.OpenConnections();
        snapshot.catalog = server.Catalog();
        snapshot.haveQueue = queue != nullptr;
        if (queue) snapshot.queue = queue->Snapshot();
        snapshot.gate = reportGate.Counted();
        return metrics.Render(snapshot);
      },
      log);
  // Before the modules' port: a start that fails leaves no port file behind.
  if (!metricsAddress.empty() && !metricsServer.Start(metricsAddress, metricsPort, &error)) return fail(error);
  if (!server.Start(&error)) return fail(error);
  if (queue) queue->Start();
  const int status = server.Run();
  metricsServer.Stop();
  // A writer stuck in a database that does not answer must not hold up the exit.
  if (queue && !queue->Stop(std::chrono::seconds(5))) std::_Exit(status);
  return status;
}
