// The copy job's Windows code path against the system's own copy, in one run (a win64
// program for wine64 or Windows; Google Benchmark is not built for the Windows targets).
//   stored+crc     a 64 MiB stored bank entry through the copy core (1 MiB reads from the
//                  bank file into the copy buffer, checksummed there, written from there)
//   stored         the same without an expected checksum
//   stream+crc     the same entry through the bank's entry stream and one 256 KiB buffer
//                  (the path stored entries took before they were copied from the file)
//   CopyFileW      the system's copy of the same 64 MiB as a plain file: the reference
// Each round copies once with each, in turn; the wall-time medians, the mean CPU time of
// this thread per copy, and their ratios to CopyFileW are printed (above 1: faster). Usage: engine_copy_bench [rounds]  (default 7; needs 200 MiB in the temp folder)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "QStream.h"
#include "bank_writer.h"
#include "copy_core.h"
#include "engine_platform.h"
#include "mixed_data.h"

namespace {

const size_t kSize = 64u << 20;

double Now()
{
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return double(count.QuadPart) / double(frequency.QuadPart);
}

// CPU seconds (user + kernel) of this thread so far: every copy, CopyFileW included, runs
// on it, so this is the fair figure when other work shares the machine.
double ThreadCpu()
{
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
    return 0;
  auto seconds = [](const FILETIME& t) { return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7; };
  return seconds(kernel) + seconds(user);
}

struct Contender
{
  const char* name;
  std::function<bool()> copy;
  std::vector<double> seconds;
  double cpu = 0;
};

bool InstallEntry(const std::string& bankPath, const std::wstring& target, bool checksum, bool throughStream)
{
  QFBank bank;
  if (!bank.OpenFile(bankPath))
    return false;
  std::unique_ptr<CopySource> source = throughStream ? MakeStreamSource(bank.OpenEntry("data\\game.pak"), false)
                                                     : OpenEntrySource(bank, "data\\game.pak", false);
  CopyDestination destination;
  if (!source || !destination.Open(target))
    return false;
  std::vector<uint8_t> buffer;
  const CopyResult result = CopyChunks(*source, destination, buffer, checksum, [](size_t) { return true; });
  return destination.Close() && result.end == CopyEnd::Done && result.bytes == kSize;
}

}  // namespace

int main(int argc, char** argv)
{
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "engine-copy-bench";
  std::filesystem::create_directories(dir);
  const std::wstring raw = (dir / "game.pak").wstring();
  const std::string bankPath = (dir / "setup01.bin").string();
  {
    const std::vector<uint8_t> data = MixedData(kSize);
    std::ofstream(dir / "game.pak", std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
    std::vector<BankInput> inputs(1);
    inputs[0].entryName = "data\\game.pak";
    inputs[0].bytes = data;
    inputs[0].fromMemory = true;
    std::string error;
    if (!WriteBank(inputs, BankWriteOptions(), bankPath, error))
    {
      std::fprintf(stderr, "bank: %s\n", error.c_str());
      return 1;
    }
  }
  const std::wstring out = (dir / "out.pak").wstring();
  std::vector<Contender> contenders = {
      {"stored+crc", [&] { return InstallEntry(bankPath, out, true, false); }, {}},
      {"stored", [&] { return InstallEntry(bankPath, out, false, false); }, {}},
      {"stream+crc", [&] { return InstallEntry(bankPath, out, true, true); }, {}},
      {"CopyFileW", [&] { return CopyFileW(raw.c_str(), out.c_str(), FALSE) != 0; }, {}},
  };
  // One warm-up copy each puts the sources in the file cache.
  for (Contender& c : contenders)
    c.copy();
  for (int round = 0; round < rounds; ++round)
  {
    for (Contender& c : contenders)
    {
      const double start = Now(), cpuStart = ThreadCpu();
      if (!c.copy())
      {
        std::fprintf(stderr, "%s failed\n", c.name);
        return 1;
      }
      c.seconds.push_back(Now() - start);
      c.cpu += ThreadCpu() - cpuStart;
    }
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double reference = median(contenders.back().seconds);
  const double referenceCpu = contenders.back().cpu;
  std::printf("%-12s %9s %8s %7s %9s %9s   (64 MiB, wall: median of %d rounds; cpu: mean)\n", "copy", "ms", "MB/s",
              "ratio", "cpu_ms", "cpu_ratio", rounds);
  for (const Contender& c : contenders)
  {
    const double s = median(c.seconds);
    std::printf("%-12s %9.1f %8.0f %7.2f %9.1f %9.2f\n", c.name, 1000.0 * s, double(kSize) / s / 1e6, reference / s,
                1000.0 * c.cpu / rounds, c.cpu > 0 ? referenceCpu / c.cpu : 0.0);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
