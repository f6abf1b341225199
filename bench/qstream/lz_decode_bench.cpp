// LZ decode throughput (MB/s of output), stream to memory, on a 64 MiB mix of text and binary.
#include "AppFrame.h"
#include "QIStream.h"
#include "lz_test_encoder.h"
#include "ssCompress.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
constexpr size_t CorpusSize = 64u << 20;

// Alternating 64 KiB stretches: script-like text lines, structured binary (tables of small
// integers) and noise, the kinds of data a game's install banks hold.
std::vector<uint8_t> MixedCorpus()
{
  std::vector<uint8_t> data;
  data.reserve(CorpusSize);
  uint32_t x = 2463534242u;
  // Xorshift generator: each call updates x in place and returns it. The state must never be zero,
  // since zero would repeat forever; the fixed seed gives the same corpus on every run.
  auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
  for (size_t stretch = 0; data.size() < CorpusSize; ++stretch)
  {
    // Stretches end on multiples of 65536, so 64 MiB makes 1024 of them: 342 of text (numbers 0,
    // 3, ... 1023) and 341 of each other kind.
    size_t end = std::min(CorpusSize, data.size() + 65536);
    switch (stretch % 3)
    {
    case 0:
      while (data.size() < end)
      {
        std::string line = "item_" + std::to_string(next() % 5000) + " = \"value " + std::to_string(next() % 97) +
                           "\" ; section " + std::to_string(stretch) + "\r\n";
        // The last line is cut off at the boundary, which keeps the stretch at exactly 64 KiB.
        for (char c : line)
          if (data.size() < end) data.push_back(uint8_t(c));
      }
      break;
    // Values run from 0 to 7, but the first byte of each 16-byte row is multiplied by 17, so it
    // can reach 119.
    case 1:
      while (data.size() < end) data.push_back(uint8_t((next() % 8) * (data.size() % 16 == 0 ? 17 : 1)));
      break;
    default:
      while (data.size() < end) data.push_back(uint8_t(next()));
      break;
    }
  }
  return data;
}

struct Fixture
{
  // Declaration order matters: packed is initialised from plain, so plain has to come first.
  std::vector<uint8_t> plain = MixedCorpus();
  std::vector<uint8_t> packed = LzTestEncode(plain.data(), plain.size());
};

const Fixture& Data()
{
  // Built on the first call and shared by both benchmarks, which call it before their timed loops.
  static Fixture fixture;
  return fixture;
}
} // namespace

static void BM_LzDecodeStreamToMemory(benchmark::State& state)
{
  const Fixture& f = Data();
  std::vector<unsigned char> out(f.plain.size());
  std::vector<unsigned char> window(ssCompress::WindowSize);
  for (auto _ : state)
  {
    // Decoding consumes the stream, so each iteration opens a new one at the first packed byte.
    QIStrStream in(f.packed.data(), f.packed.size());
    bool ok = ssCompress::Decode(window.data(), int32_t(out.size()), in, out.data());
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  // Compared once, after the timing; this checks what the last iteration left in out.
  if (out != f.plain) state.SkipWithError("output differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plain.size()));
  state.counters["ratio_packed"] = double(f.packed.size()) / double(f.plain.size());
}
BENCHMARK(BM_LzDecodeStreamToMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Same corpus and output size as the stream benchmark, but the packed bytes are passed directly,
// so the two results show what reading through QIStrStream costs.
static void BM_LzDecodeMemoryToMemory(benchmark::State& state)
{
  const Fixture& f = Data();
  std::vector<unsigned char> out(f.plain.size());
  std::vector<unsigned char> window(ssCompress::WindowSize);
  for (auto _ : state)
  {
    bool ok = ssCompress::Decode(window.data(), int32_t(out.size()), f.packed.data(), f.packed.size(), out.data());
    if (!ok) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.plain.size()));
}
BENCHMARK(BM_LzDecodeMemoryToMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
