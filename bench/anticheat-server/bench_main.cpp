// Runs the benchmarks and prints the receive-path ratio (intercepted / plain datagrams per second,
// both measured in this run; the goal is at least 0.95).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> itemsPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) itemsPerSecond[run.benchmark_name()] = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto plain = reporter.itemsPerSecond.find("BM_RecvfromPlain/min_time:2.000");
  const auto hooked = reporter.itemsPerSecond.find("BM_RecvfromIntercepted/min_time:2.000");
  if (plain != reporter.itemsPerSecond.end() && hooked != reporter.itemsPerSecond.end() && plain->second > 0) {
    std::printf("receive path: %.0f datagrams/s plain, %.0f intercepted, ratio %.3f (goal >= 0.95)\n",
                plain->second, hooked->second, hooked->second / plain->second);
  }
  benchmark::Shutdown();
  return 0;
}
