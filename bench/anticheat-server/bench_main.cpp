// Runs the benchmarks and prints the receive-path ratio (intercepted / plain datagrams per second,
// both measured in this run; the goal is at least 0.97) with the time the interception adds to each
// datagram: first from the slices where both take turns (the figure to trust on a machine whose
// speed drifts; the module's logic in the benchmark and the shipped libTovrelServer.so), then from
// the separate runs, and the same for a trampoline in a plain heap block.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> itemsPerSecond;
  std::map<std::string, std::map<std::string, double>> turns;  // counters of the runs taking turns, by name
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      auto it = run.counters.find("items_per_second");
      if (it != run.counters.end()) itemsPerSecond[run.benchmark_name()] = it->second.value;
      if (run.counters.count("ratio_median"))
        for (const auto& counter : run.counters) turns[run.benchmark_name()][counter.first] = counter.second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (auto& [name, turns] : reporter.turns)
    std::printf("receive path%s, taking turns: %.0f datagrams/s plain, %.0f intercepted, median ratio %.3f "
                "(goal >= 0.97), %+.0f ns per datagram\n",
                name.rfind("BM_ModuleSo", 0) == 0 ? " through libTovrelServer.so" : "", turns["plain_per_s"],
                turns["intercepted_per_s"], turns["ratio_median"], turns["added_ns"]);
  const auto plain = reporter.itemsPerSecond.find("BM_RecvfromPlain/min_time:2.000");
  const auto end = reporter.itemsPerSecond.end();
  if (plain == end || plain->second <= 0) {
    benchmark::Shutdown();
    return 0;
  }
  const struct {
    const char* name;
    const char* what;
  } variants[] = {
      {"BM_RecvfromIntercepted/min_time:2.000", "intercepted"},
      {"BM_RecvfromInterceptedHeapTrampoline/min_time:2.000", "intercepted, heap trampoline"},
  };
  for (const auto& v : variants) {
    const auto hooked = reporter.itemsPerSecond.find(v.name);
    if (hooked == end || hooked->second <= 0) continue;
    std::printf("receive path: %.0f datagrams/s plain, %.0f %s, ratio %.3f (goal >= 0.97), %+.0f ns per datagram\n",
                plain->second, hooked->second, v.what, hooked->second / plain->second,
                1e9 / hooked->second - 1e9 / plain->second);
  }
  benchmark::Shutdown();
  return 0;
}
