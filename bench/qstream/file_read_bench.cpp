// QIFStream sequential read throughput against a plain read() loop over the same 256 MiB file,
// measured in the same run and reported as a ratio (qifstream / plain).
#include "QIStream.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr size_t FileSize = 256u << 20;

// The temp file, written once per run and removed at exit.
const std::string& TempFile()
{
  static std::string path = [] {
    char name[] = "/tmp/qstream-bench-XXXXXX";
    int fd = mkstemp(name);
    std::vector<char> block(1 << 20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 31 + (i >> 12));
    for (size_t done = 0; fd >= 0 && done < FileSize; done += block.size())
      if (write(fd, block.data(), block.size()) != ssize_t(block.size())) std::abort();
    if (fd >= 0) close(fd);
    std::atexit([] { std::remove(TempFile().c_str()); });
    return std::string(name);
  }();
  return path;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

size_t PlainReadLoop(const char* path, std::vector<char>& buf)
{
  int fd = open(path, O_RDONLY);
  size_t total = 0;
  for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;) total += size_t(n);
  close(fd);
  return total;
}

size_t StreamReadLoop(const char* path, std::vector<char>& buf)
{
  QIFStream in(path);
  size_t total = 0;
  for (size_t n; (n = in.read(buf.data(), buf.size())) > 0;) total += n;
  return total;
}

size_t StreamGetLoop(const char* path)
{
  QIFStream in(path);
  size_t total = 0;
  unsigned sum = 0;
  for (int b; (b = in.get()) >= 0;) sum += unsigned(b), ++total;
  benchmark::DoNotOptimize(sum);
  return total;
}
} // namespace

// Both loops alternate inside each iteration with the same chunk size, so cache state and
// machine load affect them alike; the counters give both throughputs and their ratio.
static void BM_QIFStreamVsPlainRead(benchmark::State& state)
{
  const std::string& path = TempFile();
  std::vector<char> buf(size_t(state.range(0)));
  PlainReadLoop(path.c_str(), buf); // warm the page cache
  // Wall time, and the process's CPU time (user + system), which a busy machine disturbs less.
  double plainSeconds = 0, streamSeconds = 0, plainCpu = 0, streamCpu = 0;
  for (auto _ : state)
  {
    auto t0 = std::chrono::steady_clock::now();
    std::clock_t c0 = std::clock();
    if (PlainReadLoop(path.c_str(), buf) != FileSize) state.SkipWithError("short plain read");
    plainCpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
    plainSeconds += SecondsSince(t0);
    auto t1 = std::chrono::steady_clock::now();
    std::clock_t c1 = std::clock();
    if (StreamReadLoop(path.c_str(), buf) != FileSize) state.SkipWithError("short stream read");
    streamCpu += double(std::clock() - c1) / CLOCKS_PER_SEC;
    streamSeconds += SecondsSince(t1);
  }
  double mb = double(FileSize) * double(state.iterations()) / 1e6;
  state.counters["plain_MBps"] = mb / plainSeconds;
  state.counters["qifstream_MBps"] = mb / streamSeconds;
  state.counters["ratio"] = plainSeconds / streamSeconds;
  state.counters["ratio_cpu"] = plainCpu / streamCpu;
}
BENCHMARK(BM_QIFStreamVsPlainRead)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Byte-at-a-time through the pages, for scale.
static void BM_QIFStreamGetBytes(benchmark::State& state)
{
  const std::string& path = TempFile();
  for (auto _ : state)
    if (StreamGetLoop(path.c_str()) != FileSize) state.SkipWithError("short read");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(FileSize));
}
BENCHMARK(BM_QIFStreamGetBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
