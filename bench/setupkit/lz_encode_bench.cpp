// The kit builder's LZ encoder against its previous version, and the installer's decoder on
// what the encoder writes, side by side on the same corpus in one run (one core each).
//   LzEncode/KIND            this encoder (bytes/s of input); counter ratio = packed / plain
//   ReferenceLzEncode/KIND   the previous encoder (greedy, one lazy step, chains of 96)
//   LzDecode/KIND            ssCompress memory to memory on this encoder's output
// KIND: 0 words, 1 text, 2 tables, 3 noise (see lz_corpus.h). The whole corpus's ratio is
// the sum of the packed sizes over the sum of the plain sizes (each kind is 4 MiB).
#include <benchmark/benchmark.h>

#include <map>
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

}  // namespace

BENCHMARK(BM_LzEncode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLzEncode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzDecode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
