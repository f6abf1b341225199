// The kit builder's LZ encoder against its previous version, and the installer's decoder on
// what the encoder writes, side by side on the same corpus in one run (one core each).
//   LzEncode/KIND            this encoder (bytes/s of input); counter ratio = packed / plain
//   ReferenceLzEncode/KIND   the previous encoder (greedy, one lazy step, chains of 96)
//   LzDecode/KIND            ssCompress memory to memory on this encoder's output
//   LzEncodeTakingTurns      both encoders on every kind in turn, seven rounds, each figure the
//                            median of its rounds (CPU time of this thread): the comparison to
//                            trust on a machine whose speed drifts. Counters KIND_MBps and
//                            KIND_reference_MBps; corpus_MBps (the whole corpus: its size over
//                            the sum of the kinds' medians) and corpus_ratio for both.
// KIND: 0 words, 1 text, 2 tables, 3 noise (see lz_corpus.h). The whole corpus's ratio is
// the sum of the packed sizes over the sum of the plain sizes (each kind is 4 MiB).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "lz_corpus.h"
#include "lz_encoder.h"
#include "reference_lz_encoder.h"
#include "ssCompress.h"

namespace {

const std::vector<uint8_t>& Corpus(int kind)
{
  static std::map<int, std::vector<uint8_t>> cache;
  auto it = cache.find(kind);
  if (it == cache.end())
    it = cache.emplace(kind, LzCorpus(static_cast<LzCorpusKind>(kind))).first;
  return it->second;
}

template <std::vector<uint8_t> (*Encode)(const uint8_t*, size_t)>
void Encoder(benchmark::State& state)
{
  const std::vector<uint8_t>& data = Corpus(static_cast<int>(state.range(0)));
  state.SetLabel(LzCorpusName(static_cast<LzCorpusKind>(state.range(0))));
  size_t packed = 0;
  for (auto _ : state)
  {
    const std::vector<uint8_t> out = Encode(data.data(), data.size());
    packed = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(packed) / double(data.size());
}

std::vector<uint8_t> Current(const uint8_t* data, size_t size) { return LzEncode(data, size); }

void BM_LzEncode(benchmark::State& state) { Encoder<Current>(state); }
void BM_ReferenceLzEncode(benchmark::State& state) { Encoder<ReferenceLzEncode>(state); }

void BM_LzDecode(benchmark::State& state)
{
  const std::vector<uint8_t>& data = Corpus(static_cast<int>(state.range(0)));
  state.SetLabel(LzCorpusName(static_cast<LzCorpusKind>(state.range(0))));
  const std::vector<uint8_t> packed = LzEncode(data.data(), data.size());
  std::vector<unsigned char> out(data.size());
  std::vector<unsigned char> window(ssCompress::WindowSize);
  for (auto _ : state)
  {
    if (!ssCompress::Decode(window.data(), static_cast<int32_t>(out.size()), packed.data(), packed.size(),
                            out.data()))
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  if (out != data)
    state.SkipWithError("decoded bytes differ");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

double ThreadCpuSeconds()
{
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> values)
{
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void BM_LzEncodeTakingTurns(benchmark::State& state)
{
  constexpr int kKinds = 4;
  constexpr int kRounds = 7;
  using Encode = std::vector<uint8_t> (*)(const uint8_t*, size_t);
  const Encode encoders[] = {Current, ReferenceLzEncode};
  const char* const suffixes[] = {"", "_reference"};
  for (auto _ : state)
  {
    std::vector<double> seconds[2][kKinds];
    size_t packed[2][kKinds] = {};
    double total = 0;
    for (int round = 0; round < kRounds; ++round)
    {
      for (int kind = 0; kind < kKinds; ++kind)
      {
        const std::vector<uint8_t>& data = Corpus(kind);
        for (int e = 0; e < 2; ++e)
        {
          const double start = ThreadCpuSeconds();
          const std::vector<uint8_t> out = encoders[e](data.data(), data.size());
          const double took = ThreadCpuSeconds() - start;
          benchmark::DoNotOptimize(out.data());
          seconds[e][kind].push_back(took);
          packed[e][kind] = out.size();
          total += took;
        }
      }
    }
    state.SetIterationTime(total);
    for (int e = 0; e < 2; ++e)
    {
      double corpusSeconds = 0;
      double corpusSize = 0;
      double corpusPacked = 0;
      for (int kind = 0; kind < kKinds; ++kind)
      {
        const double size = static_cast<double>(Corpus(kind).size());
        const double median = Median(seconds[e][kind]);
        state.counters[std::string(LzCorpusName(static_cast<LzCorpusKind>(kind))) + suffixes[e] + "_MBps"] =
            size / median / 1e6;
        corpusSeconds += median;
        corpusSize += size;
        corpusPacked += static_cast<double>(packed[e][kind]);
      }
      state.counters[std::string("corpus") + suffixes[e] + "_MBps"] = corpusSize / corpusSeconds / 1e6;
      state.counters[std::string("corpus") + suffixes[e] + "_ratio"] = corpusPacked / corpusSize;
    }
  }
}

}  // namespace

BENCHMARK(BM_LzEncodeTakingTurns)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzEncode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLzEncode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
