// Install engine benchmarks.
//   Crc32Bzip2         checksum speed (bytes/s of input)
//   LzDecode           ssCompress stream-to-memory speed (bytes/s of output)
//   Install*/Cp/GzipDc copying one 64 MiB file out of a bank the way the copy job does
//                      (256 KiB reads, 64 KiB-buffered file output, checksum), against
//                      cp and gzip -dc of the same data, all in this run.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QStream.h"
#include "bank_writer.h"
#include "checksum.h"
#include "gz_stream.h"
#include "lz_encoder.h"
#include "qf_bank.h"

namespace {

const size_t kInstallSize = 64u << 20;
const size_t kCopyChunk = 0x40000;

// Half text, half loosely structured binary: neither trivially compressible nor noise.
std::vector<uint8_t> MixedData(size_t size)
{
  std::vector<uint8_t> out;
  out.reserve(size);
  uint32_t x = 12345;
  const char* words[] = {"texture ", "model ", "level ", "sound ", "script ", "the ", "of ", "data\\"};
  while (out.size() < size)
  {
    for (int i = 0; i < 64 && out.size() < size; ++i)
    {
      x = x * 1103515245u + 12345u;
      for (const char* w = words[(x >> 16) & 7]; *w && out.size() < size; ++w)
        out.push_back(static_cast<uint8_t>(*w));
    }
    for (int i = 0; i < 256 && out.size() < size; ++i)
    {
      x = x * 1103515245u + 12345u;
      out.push_back(static_cast<uint8_t>((x >> 24) & 0x3F));
    }
  }
  return out;
}

struct Fixture
{
  std::filesystem::path dir;
  std::string raw, gz, bank;
  uint64_t size = 0;

  Fixture()
  {
    dir = std::filesystem::temp_directory_path() / "engine-bench";
    std::filesystem::create_directories(dir);
    raw = (dir / "game.pak").string();
    gz = (dir / "game.pak.gz").string();
    bank = (dir / "setup01.bin").string();
    const std::vector<uint8_t> data = MixedData(kInstallSize);
    size = data.size();
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    if (std::system(("gzip -6 -c '" + raw + "' > '" + gz + "'").c_str()) != 0)
      std::abort();
    std::vector<BankInput> inputs(2);
    inputs[0].entryName = "data\\game.pak";
    inputs[0].path = raw;
    inputs[1].entryName = "data\\game.pak.gz";
    inputs[1].path = gz;
    std::string error;
    if (!WriteBank(inputs, BankWriteOptions(), bank, error))
      std::abort();
  }
  ~Fixture()
  {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& Files()
{
  static Fixture fixture;
  return fixture;
}

void BM_Crc32Bzip2(benchmark::State& state)
{
  const std::vector<uint8_t> data = MixedData(16u << 20);
  for (auto _ : state)
    benchmark::DoNotOptimize(ComputeSetupChecksum(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Crc32Bzip2)->Unit(benchmark::kMillisecond);

void BM_LzDecode(benchmark::State& state)
{
  const std::vector<uint8_t> data = MixedData(16u << 20);
  const std::vector<uint8_t> packed = LzEncode(data.data(), data.size());
  std::vector<unsigned char> out(data.size());
  unsigned char window[ssCompress::WindowSize];
  for (auto _ : state)
  {
    QIStrStream in(packed.data(), packed.size());
    if (!ssCompress::Decode(window, static_cast<long>(out.size()), in, out.data()))
      state.SkipWithError("decode failed");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  state.counters["ratio"] = double(packed.size()) / double(data.size());
}
BENCHMARK(BM_LzDecode)->Unit(benchmark::kMillisecond);

void BM_LzEncode(benchmark::State& state)
{
  const std::vector<uint8_t> data = MixedData(4u << 20);
  for (auto _ : state)
    benchmark::DoNotOptimize(LzEncode(data.data(), data.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_LzEncode)->Unit(benchmark::kMillisecond);

// The copy job's loop: bank entry (optionally through QIGzStream) to a file, checksummed.
template <class Source>
uint64_t CopyOut(Source& in, const std::string& target)
{
  QOFStream out(target.c_str());
  std::vector<char> chunk(kCopyChunk);
  SetupChecksum sum;
  uint64_t total = 0;
  for (size_t got; (got = in.read(chunk.data(), chunk.size())) > 0;)
  {
    sum.UpdateChecksum(chunk.data(), got);
    out.write(chunk.data(), got);
    total += got;
  }
  out.close();
  benchmark::DoNotOptimize(sum.ChecksumValue());
  return total;
}

void BM_InstallStoredEntry(benchmark::State& state)
{
  Fixture& f = Files();
  const std::string target = (f.dir / "out.pak").string();
  for (auto _ : state)
  {
    QFBank bank;
    if (!bank.OpenFile(f.bank))
      state.SkipWithError("bank");
    std::unique_ptr<QIStream> in = bank.OpenEntry("data\\game.pak");
    if (!in || CopyOut(*in, target) != f.size)
      state.SkipWithError("copy");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}
BENCHMARK(BM_InstallStoredEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp(benchmark::State& state)
{
  Fixture& f = Files();
  const std::string command = "cp '" + f.raw + "' '" + (f.dir / "cp.pak").string() + "'";
  for (auto _ : state)
  {
    if (std::system(command.c_str()) != 0)
      state.SkipWithError("cp");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallGzEntry(benchmark::State& state)
{
  Fixture& f = Files();
  const std::string target = (f.dir / "out-gz.pak").string();
  for (auto _ : state)
  {
    QFBank bank;
    if (!bank.OpenFile(f.bank))
      state.SkipWithError("bank");
    std::unique_ptr<QIStream> in = bank.OpenEntry("data\\game.pak.gz");
    if (!in)
      state.SkipWithError("entry");
    QIGzStream gz(*in);
    if (CopyOut(gz, target) != f.size || gz.fail())
      state.SkipWithError("copy");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}
BENCHMARK(BM_InstallGzEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GzipDc(benchmark::State& state)
{
  Fixture& f = Files();
  const std::string command = "gzip -dc '" + f.gz + "' > '" + (f.dir / "gzip.pak").string() + "'";
  for (auto _ : state)
  {
    if (std::system(command.c_str()) != 0)
      state.SkipWithError("gzip");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}
BENCHMARK(BM_GzipDc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
