// `setupkit build` of a 1 GiB kit with `compress`, on one core against every core, in one
// run. The kit mixes compressible files (text, tables, words: 2 to 16 MiB) with
// incompressible ones (noise) and one 40 MiB file above the compression limit; it is
// written into a temp folder once and removed at the end.
//   KitBuild/1   --threads 1      KitBuild/0   one thread per core
// Wall time counts (the point is the cores); bytes_per_second is of the kit's files, and
// cpu_s the CPU seconds of all the process's threads per build (on a shared machine the
// wall time also holds the waits for a core and for the disk).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "lz_corpus.h"

namespace fs = std::filesystem;

namespace {

const uint64_t kKitBytes = 1ull << 30;

void WriteBytes(const fs::path& path, const uint8_t* data, size_t size)
{
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct Kit
{
  fs::path root = fs::temp_directory_path() /
                  ("kit-build-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  uint64_t bytes = 0;

  Kit()
  {
    fs::remove_all(root);
    const fs::path kit = root / "kit";
    fs::create_directories(kit);
    fs::copy_file(fs::path(KIT_SOURCE_DIR) / "fuzz/corpus/pe_resources_fuzz/tiny_with_rcdata.exe", kit / "Setup.exe",
                  fs::copy_options::overwrite_existing);
    std::ofstream(kit / "setup.dat") << "A:X\r\nL:1\r\n";
    std::ofstream(kit / "kit.txt") << "setup Setup.exe\nvolume 1 game\ncompress\n";
    const std::vector<uint8_t> kinds[] = {LzCorpus(LzCorpusKind::Text, 16u << 20),
                                          LzCorpus(LzCorpusKind::Tables, 16u << 20),
                                          LzCorpus(LzCorpusKind::Words, 16u << 20),
                                          LzCorpus(LzCorpusKind::Noise, 40u << 20)};
    const std::vector<uint8_t>& noise = kinds[3];
    WriteBytes(kit / "game/video.bik", noise.data(), noise.size());  // above the 32 MiB limit: stored
    bytes = noise.size();
    for (int i = 0; bytes < kKitBytes; ++i)
    {
      const size_t size = static_cast<size_t>(std::min<uint64_t>(uint64_t(2u << 20) << (i % 4), kKitBytes - bytes));
      // Every other file is noise, so half the kit does not compress.
      const std::vector<uint8_t>& from = i % 2 ? noise : kinds[(i / 2) % 3];
      WriteBytes(kit / "game" / ("file" + std::to_string(1000 + i) + ".dat"), from.data(), size);
      bytes += size;
    }
  }
  ~Kit()
  {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

double ProcessCpuSeconds()
{
  rusage use = {};
  getrusage(RUSAGE_SELF, &use);
  return double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) + 1e-6 * double(use.ru_utime.tv_usec + use.ru_stime.tv_usec);
}

Kit& TheKit()
{
  static Kit kit;
  return kit;
}

void BM_KitBuild(benchmark::State& state)
{
  Kit& kit = TheKit();
  const fs::path dist = kit.root / "dist";
  double cpu = 0;
  for (auto _ : state)
  {
    std::ostringstream out, err;
    const double cpuBefore = ProcessCpuSeconds();
    CommandArgs args = {"build", (kit.root / "kit").string(), "-o", dist.string(), "--quiet"};
    if (state.range(0) > 0)
      args.insert(args.end(), {"--threads", std::to_string(state.range(0))});
    const int code = RunSetupkit(args, out, err);
    state.PauseTiming();
    cpu += ProcessCpuSeconds() - cpuBefore;
    if (code != 0)
      state.SkipWithError(err.str().c_str());
    std::error_code ec;
    fs::remove_all(dist, ec);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kit.bytes));
  state.counters["cpu_s"] = cpu / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_KitBuild)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
