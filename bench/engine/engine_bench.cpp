// Install engine benchmarks.
//   Crc32Bzip2         checksum speed (bytes/s of input)
//   LzDecode/Encode    bank LZ speed (bytes/s of unpacked data)
//   Install*/Cp/GzipDc one 64 MiB file out of a bank through the copy job's copy core
//                      (stored: 1 MiB reads from the bank file into the copy buffer; gz:
//                      entry stream, 256 KiB chunks; checksum unless "Unchecked"; writes of
//                      256 KiB from the same buffer), against cp and gzip -dc of the
//                      same data, all in this run. InstallStoredEntryStream takes the stored
//                      entry through its entry stream and one buffer instead, the way stored
//                      entries were copied before.
//                      The machine may be shared: the counter cpu_ms is the CPU time
//                      (user + system) of one copy, for this process or for the cp/gzip
//                      child, the fairer figure when the wall time is disturbed.
// The peak memory of a whole installation is measured by engine_install_memory.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QStream.h"
#include "bank_writer.h"
#include "checksum.h"
#include "copy_core.h"
#include "gz_stream.h"
#include "lz_encoder.h"
#include "mixed_data.h"
#include "qf_bank.h"

namespace {

const size_t kInstallSize = 64u << 20;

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

// CPU seconds (user + system) used so far by this process or by its waited-for children.
double CpuSeconds(int who)
{
  rusage use = {};
  getrusage(who, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

void ReportCpu(benchmark::State& state, double cpuSeconds)
{
  state.counters["cpu_ms"] = benchmark::Counter(1000.0 * cpuSeconds / double(state.iterations()));
}

std::wstring InstallerPath(const std::string& path) { return std::wstring(path.begin(), path.end()); }

// One copy job's work: the entry through the copy core into `target`.
void InstallEntry(benchmark::State& state, const char* entry, bool gunzip, bool checksum, const char* target,
                  bool throughStream = false)
{
  Fixture& f = Files();
  const std::wstring out = InstallerPath((f.dir / target).string());
  std::vector<uint8_t> buffer;
  const double cpuBefore = CpuSeconds(RUSAGE_SELF);
  for (auto _ : state)
  {
    QFBank bank;
    if (!bank.OpenFile(f.bank))
      state.SkipWithError("bank");
    std::unique_ptr<CopySource> source = throughStream ? MakeStreamSource(bank.OpenEntry(entry), gunzip)
                                                       : OpenEntrySource(bank, entry, gunzip);
    CopyDestination destination;
    if (!source || !destination.Open(out))
      state.SkipWithError("open");
    const CopyResult result = CopyChunks(*source, destination, buffer, checksum, [](size_t) { return true; });
    if (!destination.Close() || result.end != CopyEnd::Done || result.bytes != f.size)
      state.SkipWithError("copy");
    benchmark::DoNotOptimize(result.checksum);
  }
  ReportCpu(state, CpuSeconds(RUSAGE_SELF) - cpuBefore);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

// A shell command per iteration, its CPU time taken from the children's account.
void RunCommand(benchmark::State& state, const std::string& command)
{
  Fixture& f = Files();
  const double cpuBefore = CpuSeconds(RUSAGE_CHILDREN);
  for (auto _ : state)
  {
    if (std::system(command.c_str()) != 0)
      state.SkipWithError(command.c_str());
  }
  ReportCpu(state, CpuSeconds(RUSAGE_CHILDREN) - cpuBefore);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.size));
}

// With a checksum list every installed byte is checksummed; without one that pass is skipped.
void BM_InstallStoredEntry(benchmark::State& state) { InstallEntry(state, "data\\game.pak", false, true, "out.pak"); }
BENCHMARK(BM_InstallStoredEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallStoredEntryUnchecked(benchmark::State& state)
{
  InstallEntry(state, "data\\game.pak", false, false, "out.pak");
}
BENCHMARK(BM_InstallStoredEntryUnchecked)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallStoredEntryStream(benchmark::State& state)
{
  InstallEntry(state, "data\\game.pak", false, true, "out.pak", true);
}
BENCHMARK(BM_InstallStoredEntryStream)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cp(benchmark::State& state)
{
  Fixture& f = Files();
  RunCommand(state, "cp '" + f.raw + "' '" + (f.dir / "cp.pak").string() + "'");
}
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InstallGzEntry(benchmark::State& state) { InstallEntry(state, "data\\game.pak.gz", true, true, "out-gz.pak"); }
BENCHMARK(BM_InstallGzEntry)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GzipDc(benchmark::State& state)
{
  Fixture& f = Files();
  RunCommand(state, "gzip -dc '" + f.gz + "' > '" + (f.dir / "gzip.pak").string() + "'");
}
BENCHMARK(BM_GzipDc)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
