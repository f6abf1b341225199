// The metrics port (--metrics): the real program serves modules, takes reports, reloads, refuses;
// its /metrics text is read by a real Prometheus text parser (Debian's python3-prometheus-client)
// and the counters say what happened. Plus the bounds on a metrics client and the request reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "master_fixture.h"
#include "master_program.h"
#include "metrics_http.h"

namespace tovrel::mastersrv {
namespace {

using testing::MasterProgram;
using testing::TempFolder;

// Debian's python3 (the package lives beside it, not in another python on the PATH).
constexpr const char* kPython = "/usr/bin/python3";

// Every sample as "TYPE name{label="value",...}" -> value, as the parser read them.
constexpr const char* kParseScript = R"(
import sys
from prometheus_client.parser import text_string_to_metric_families
for family in text_string_to_metric_families(open(sys.argv[1], encoding="utf-8").read()):
    for s in family.samples:
        labels = ",".join('%s="%s"' % item for item in sorted(s.labels.items()))
        value = int(s.value) if float(s.value).is_integer() else s.value
        print("%s %s{%s} %s" % (family.type, s.name, labels, value))
)";

bool HaveParser() {
  return std::system((std::string(kPython) + " -c 'import prometheus_client.parser' 2>/dev/null").c_str()) == 0;
}

// Sends `request` and reads the answer until the master closes (5 s at most).
std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = testing::ConnectLoopback(port);
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<size_t>(n));
  close(fd);
  return answer;
}

// The samples of a scrape, or a test failure when the parser refuses the text.
std::map<std::string, double> Scrape(uint16_t port, const TempFolder& folder) {
  const std::string answer = Exchange(port, "GET /metrics HTTP/1.0\r\nAccept: text/plain\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4", 0), 0u) << answer;
  const size_t body = answer.find("\r\n\r\n");
  const std::string text = body == std::string::npos ? "" : answer.substr(body + 4);
  const std::string textFile = folder.Path() + "/scrape.txt";
  const std::string scriptFile = folder.Path() + "/parse.py";
  std::ofstream(textFile) << text;
  std::ofstream(scriptFile) << kParseScript;
  FILE* parsed = popen((std::string(kPython) + " " + scriptFile + " " + textFile + " 2>&1").c_str(), "r");
  std::map<std::string, double> samples;
  std::string output;
  char line[1024];
  while (std::fgets(line, sizeof line, parsed) != nullptr) {
    output += line;
    // Label values may hold spaces: the value is after the last one.
    const std::string text(line);
    const size_t last = text.rfind(' ');
    if (last != std::string::npos) samples[text.substr(0, last)] = std::atof(text.c_str() + last + 1);
  }
  EXPECT_EQ(pclose(parsed), 0) << "the parser refused the text:\n" << output << "\n" << text;
  return samples;
}

uint16_t MetricsPort(const MasterProgram& master) {
  const std::string marker = "metrics on http://127.0.0.1:";
  EXPECT_TRUE(master.LogHas(marker));
  const std::string log = master.Log();
  const size_t at = log.find(marker);
  return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(log.c_str() + at + marker.size()));
}

// A module's exchange: `bytes` sent, the size of everything read until the master closes.
size_t ModuleExchange(uint16_t port, const std::vector<uint8_t>& bytes) {
  return Exchange(port, std::string(bytes.begin(), bytes.end())).size();
}

TEST(MasterMetrics, RequestsAndAddressesAreReadStrictly) {
  const std::pair<std::string, MetricsRequest> requests[] = {
      {"GET /metrics HTTP/1.0\r\n\r\n", MetricsRequest::kMetrics},
      {"GET /metrics HTTP/1.1\r\nHost: master\r\nAccept: */*\r\n\r\n", MetricsRequest::kMetrics},
      {"GET /metrics?name[]=x HTTP/1.0\n\n", MetricsRequest::kMetrics},
      {"GET / HTTP/1.0\r\n\r\n", MetricsRequest::kMetrics},
      {"GET /metrics HTTP/1.1\r\nHost: master\r\n", MetricsRequest::kIncomplete},
      {"GET /metr", MetricsRequest::kIncomplete},
      {"", MetricsRequest::kIncomplete},
      {"GET /admin HTTP/1.0\r\n\r\n", MetricsRequest::kNotFound},
      {"POST /metrics HTTP/1.0\r\n\r\n", MetricsRequest::kNotAllowed},
      {"get /metrics HTTP/1.0\r\n\r\n", MetricsRequest::kBad},
      {"GET metrics HTTP/1.0\r\n\r\n", MetricsRequest::kBad},
      {"GET /metrics HTTP/2.0\r\n\r\n", MetricsRequest::kBad},
      {"GET /metrics\r\n\r\n", MetricsRequest::kBad},
      {"\x16\x03\x01\x02\x10\x01\x10\x01\xfc\x03\x03\n", MetricsRequest::kBad},  // TLS to a plain port
      {std::string(kMaxMetricsRequest, 'G'), MetricsRequest::kBad},
      {"GET /metrics HTTP/1.0\r\n" + std::string(kMaxMetricsRequest, 'x'), MetricsRequest::kBad},
  };
  for (const auto& [text, verdict] : requests) {
    EXPECT_EQ(ParseMetricsRequest(text.data(), std::min(text.size(), kMaxMetricsRequest)), verdict) << text;
  }

  const std::tuple<const char*, bool, const char*, uint16_t> addresses[] = {
      {"127.0.0.1:9231", true, "127.0.0.1", 9231},
      {"0.0.0.0:0", true, "0.0.0.0", 0},
      {"10.1.2.3:65535", true, "10.1.2.3", 65535},
      {"10.1.2.3:65536", false, "", 0},
      {"10.1.2.3:", false, "", 0},
      {"10.1.2.3", false, "", 0},
      {":9231", false, "", 0},
      {"localhost:9231", false, "", 0},
      {"10.1.2.3:+80", false, "", 0},
      {"[::1]:9231", false, "", 0},
  };
  for (const auto& [text, ok, address, port] : addresses) {
    std::string parsedAddress;
    uint16_t parsedPort = 1;
    EXPECT_EQ(ParseListenAddress(text, &parsedAddress, &parsedPort), ok) << text;
    if (ok) {
      EXPECT_EQ(parsedAddress, address) << text;
      EXPECT_EQ(parsedPort, port) << text;
    }
  }
}

TEST(MasterMetrics, APrometheusParserReadsWhatWasServed) {
  if (!HaveParser()) GTEST_SKIP() << "python3-prometheus-client is missing (scripts/bootstrap installs it)";
  TempFolder data;
  const std::vector<uint8_t> update = testing::SignedModule(70000, 0x5A, {crypto::kUpdateKindServer, 70});
  data.Write("TovrelServer \"1.070\".dll", update);  // a quote in the label value
  data.Write(kCatalogFileName,
             "server_version=70\nclient_version=130\nserver_update=TovrelServer \"1.070\".dll\n");
  MasterProgram master(data, {"--metrics", "127.0.0.1:0", "--report-from", "127.0.0.1,127.0.0.2",
                              "--report-rate", "1", "--max-per-address", "2"});
  ASSERT_NE(master.Port(), 0) << master.Log();
  const uint16_t metricsPort = MetricsPort(master);
  ASSERT_NE(metricsPort, 0) << master.Log();

  // Two server modules download their update; a third asks both versions and the data.
  EXPECT_EQ(ModuleExchange(master.Port(), {0, 0, 0}), 4 + 4 + update.size());
  EXPECT_EQ(ModuleExchange(master.Port(), {0, 0, 0}), 4 + 4 + update.size());
  EXPECT_GT(ModuleExchange(master.Port(), {0, 0, 1, 0, 2}), 8u);
  ModuleExchange(master.Port(), {9});  // a protocol fault
  testing::SendReports(master.Port(), testing::Names("p", 0, 3));
  testing::SendReports(master.Port(), testing::Names("forged", 0, 2), 7, "127.0.0.3");
  testing::SendReports(master.Port(), testing::Names("flood", 0, 128), 7, "127.0.0.2");
  for (int i = 0; i < 4; ++i) testing::SendReports(master.Port(), testing::Names("flood", 0, 128), 7, "127.0.0.2");
  // Two slots of 127.0.0.4 taken and kept; the third connection is refused.
  const int held[] = {testing::ConnectLoopback(master.Port(), "127.0.0.4"),
                      testing::ConnectLoopback(master.Port(), "127.0.0.4")};
  EXPECT_TRUE(master.LogHas("0 check entries"));
  close(testing::ConnectLoopback(master.Port(), "127.0.0.4"));
  ASSERT_TRUE(master.LogHas("(--max-per-address)")) << master.Log();
  kill(master.Pid(), SIGHUP);
  ASSERT_TRUE(master.LogHas("data reloaded"));
  data.Write(kCatalogFileName, "server_version=71\n");
  kill(master.Pid(), SIGHUP);
  ASSERT_TRUE(master.LogHas("reload failed"));

  std::map<std::string, double> s;
  for (int i = 0; i < 100; ++i) {  // until the writer has stored every report taken
    s = Scrape(metricsPort, data);
    if (s["counter tovrel_master_reports_stored_total{}"] >= 515) break;
    usleep(50000);
  }
  const std::string file = "file=\"TovrelServer \"1.070\".dll\"";  // as the parser gives it back
  const std::pair<std::string, double> expected[] = {
      {"counter tovrel_master_exchanges_total{kind=\"server_version\"}", 3},
      {"counter tovrel_master_exchanges_total{kind=\"client_version\"}", 1},
      {"counter tovrel_master_exchanges_total{kind=\"data\"}", 1},
      {"counter tovrel_master_exchanges_total{kind=\"server_update\"}", 2},
      {"counter tovrel_master_exchanges_total{kind=\"client_update\"}", 0},
      {"counter tovrel_master_update_downloads_total{" + file + "}", 2},
      {"counter tovrel_master_update_bytes_total{" + file + "}", 2.0 * (4 + update.size())},
      {"counter tovrel_master_protocol_faults_total{}", 1},
      // 3 + 512 taken (the allowance); the first forged one and the first over the rate, each of
      // which closes its connection
      {"counter tovrel_master_reports_received_total{}", 517},
      {"counter tovrel_master_reports_refused_total{reason=\"report_from\"}", 1},
      {"counter tovrel_master_reports_refused_total{reason=\"report_rate\"}", 1},
      {"counter tovrel_master_reports_stored_total{}", 515},
      {"counter tovrel_master_reports_dropped_total{}", 0},
      {"counter tovrel_master_report_store_retries_total{}", 0},
      {"gauge tovrel_master_report_queue_length{}", 0},
      {"gauge tovrel_master_open_connections{}", 2},
      {"counter tovrel_master_connections_accepted_total{}", 4 + 7 + 2},  // exchanges, reports, held
      {"counter tovrel_master_connections_refused_total{reason=\"max_per_address\"}", 1},
      {"counter tovrel_master_connections_refused_total{reason=\"max_connections\"}", 0},
      {"counter tovrel_master_connections_dropped_total{reason=\"timeout\"}", 0},
      {"counter tovrel_master_reloads_total{result=\"success\"}", 1},
      {"counter tovrel_master_reloads_total{result=\"failure\"}", 1},
      {"gauge tovrel_master_published_version{module=\"server\"}", 70},
      {"gauge tovrel_master_published_version{module=\"client\"}", 130},
  };
  for (const auto& [name, value] : expected) {
    ASSERT_EQ(s.count(name), 1u) << name;
    EXPECT_EQ(s[name], value) << name;
  }
  EXPECT_NEAR(s["gauge tovrel_master_start_time_seconds{}"], static_cast<double>(std::time(nullptr)), 60);
  for (const int fd : held) close(fd);
  EXPECT_EQ(master.Stop(), 0);
}

// A metrics client gets one request of bounded size and a bounded time; one that sends nothing
// holds the port for that time only, and the modules' port never waits for it.
TEST(MasterMetrics, AMetricsClientIsBounded) {
  TempFolder data;
  data.Write(kCatalogFileName, "server_version=70\nclient_version=130\n");
  MasterProgram master(data, {"--metrics", "127.0.0.1:0"});
  ASSERT_NE(master.Port(), 0) << master.Log();
  const uint16_t metricsPort = MetricsPort(master);
  ASSERT_NE(metricsPort, 0) << master.Log();

  const int silent = testing::ConnectLoopback(metricsPort);
  EXPECT_EQ(ModuleExchange(master.Port(), {0, 0, 2}), 4u + 4u);  // the modules are served meanwhile
  timeval limit{kMetricsClientMs / 1000 + 3, 0};
  setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char byte;
  EXPECT_EQ(recv(silent, &byte, 1, 0), 0) << "the silent client was not closed";
  close(silent);

  const std::pair<std::string, std::string> cases[] = {
      {"GET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n"},
      {"GET /metrics HTTP/1.0\r\nX: " + std::string(2 * kMaxMetricsRequest, 'x'), "HTTP/1.0 400 Bad Request\r\n"},
      {"DELETE /metrics HTTP/1.1\r\n\r\n", "HTTP/1.0 405 Method Not Allowed\r\n"},
      {"GET /../etc/passwd HTTP/1.0\r\n\r\n", "HTTP/1.0 404 Not Found\r\n"},
      // One request a connection: a second one on it is not answered.
      {"GET /metrics HTTP/1.0\r\n\r\nGET /metrics HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK\r\n"},
  };
  for (const auto& [request, status] : cases) {
    const std::string answer = Exchange(metricsPort, request);
    EXPECT_EQ(answer.rfind(status, 0), 0u) << request.substr(0, 40) << "\n" << answer.substr(0, 200);
    EXPECT_EQ(answer.find("HTTP/1.0", 1), std::string::npos);
  }
  EXPECT_EQ(master.Stop(), 0);

  // A metrics port in use stops the start, like the modules' port.
  MasterProgram blocker(data, {"--metrics", "127.0.0.1:0"}, "blocker");
  const uint16_t busy = MetricsPort(blocker);
  MasterProgram clash(data, {"--metrics", "127.0.0.1:" + std::to_string(busy)}, "clash");
  EXPECT_EQ(clash.Port(), 0);
  EXPECT_TRUE(clash.LogHas("cannot start: cannot listen for metrics on 127.0.0.1:" + std::to_string(busy)));
}

}  // namespace
}  // namespace tovrel::mastersrv
