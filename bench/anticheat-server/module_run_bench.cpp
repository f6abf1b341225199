// ModuleRun with 128 players in Checking: one call per game frame (10 ms of tick time), every
// request answered correctly between calls. Reports the median time of one call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "bench_fixture.h"

namespace tovrel::server::bench {
namespace {

void BM_ModuleRun128Checking(benchmark::State& state) {
  auto server = std::make_unique<FullServer>();
  uint32_t now = 1000;
  std::vector<double> samples;
  samples.reserve(1 << 20);
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    const bool keepGoing = server->core.Run(now);
    const auto end = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(keepGoing);
    const double ns = std::chrono::duration<double, std::nano>(end - begin).count();
    state.SetIterationTime(ns * 1e-9);
    if (samples.size() < samples.capacity()) samples.push_back(ns);
    server->AnswerAll();
    now += 10;
  }
  if (!samples.empty()) {
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    state.counters["median_ns"] = samples[samples.size() / 2];
  }
  state.counters["kicks"] = server->seam.kicks;  // must stay 0: everybody answered
}
BENCHMARK(BM_ModuleRun128Checking)->UseManualTime()->MinTime(2.0);

}  // namespace
}  // namespace tovrel::server::bench
