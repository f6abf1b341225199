// Peak memory of `setupkit build` on a game-sized kit, as the whole process sees it.
//
//   kit_build_memory [MiB] [--setupkit PATH] [--only CASE]
//
// Makes a kit of about MiB (default 4000: a single-file installer must stay within 4 GiB)
// in the temp folder, builds it with the setupkit program (default: the one of this build,
// out/host/setupkit) in each way below, each in a fresh process, and prints that process's
// peak resident size (ru_maxrss) and the wall time. The kit is removed at the end.
//
//   volumes             stored, volume files beside Setup.exe
//   append              stored, volumes appended to Setup.exe
//   compress            compressed, volume files
//   compress-append     compressed, appended
//
// Half the kit is large files (256 MiB of noise each: stored even with `compress`), a
// quarter files of 16 MiB that compress (text, tables, words), a quarter files of 16 MiB
// of noise (the encoder tries them and gives up). Two volumes. Linux only (fork, wait4).
// Give another PATH to measure an older setupkit on the same kit.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lz_corpus.h"

namespace fs = std::filesystem;

namespace {

const uint64_t kMiB = 1u << 20;
const uint64_t kLargeFile = 256 * kMiB;
const uint64_t kSmallFile = 16 * kMiB;

// Deterministic noise, written in 4 MiB blocks.
void WriteNoise(const fs::path& path, uint64_t size, uint32_t seed)
{
  std::vector<uint32_t> block((4 * kMiB) / 4);
  uint32_t x = seed | 1;
  std::ofstream out(path, std::ios::binary);
  for (uint64_t done = 0; done < size; done += block.size() * 4)
  {
    for (uint32_t& v : block)
    {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()),
              static_cast<std::streamsize>(std::min<uint64_t>(block.size() * 4, size - done)));
  }
}

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// KIT/big (volume 1) and KIT/small (volume 2) of about `total` bytes together.
uint64_t MakeKit(const fs::path& kit, uint64_t total)
{
  fs::create_directories(kit / "big");
  fs::create_directories(kit / "small");
  fs::copy_file(fs::path(KIT_SOURCE_DIR) / "fuzz/corpus/pe_resources_fuzz/tiny_with_rcdata.exe", kit / "Setup.exe");
  std::ofstream(kit / "setup.dat") << "A:X\r\nL:1\r\n";
  uint64_t bytes = 0;
  uint32_t seed = 1;
  for (int i = 0; bytes + kLargeFile <= total / 2; ++i, bytes += kLargeFile)
    WriteNoise(kit / "big" / ("video" + std::to_string(i) + ".bik"), kLargeFile, seed++);
  const std::vector<uint8_t> packable[] = {LzCorpus(LzCorpusKind::Text, kSmallFile),
                                           LzCorpus(LzCorpusKind::Tables, kSmallFile),
                                           LzCorpus(LzCorpusKind::Words, kSmallFile)};
  for (int i = 0; bytes + kSmallFile <= total; ++i, bytes += kSmallFile)
  {
    const fs::path file = kit / "small" / ("file" + std::to_string(1000 + i) + ".dat");
    if (i % 2)
      WriteNoise(file, kSmallFile, seed++);
    else
      WriteBytes(file, packable[(i / 2) % 3]);
  }
  return bytes;
}

struct Run
{
  int status = -1;
  long peakKiB = 0;
  double seconds = 0;
};

Run RunSetupkit(const std::string& setupkit, const fs::path& kit, const fs::path& dist, const fs::path& log)
{
  Run run;
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0)
  {
    if (!freopen(log.c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
      _exit(126);
    execl(setupkit.c_str(), setupkit.c_str(), "build", kit.c_str(), "-o", dist.c_str(), "--quiet",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage use = {};
  if (child > 0 && wait4(child, &status, 0, &use) == child)
  {
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = use.ru_maxrss;
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return run;
}

}  // namespace

int main(int argc, char** argv)
{
  uint64_t mib = 4000;
  std::string setupkit = (fs::path(argv[0]).parent_path() / ".." / "setupkit").string();
  std::string only;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (arg == "--setupkit" && i + 1 < argc)
      setupkit = argv[++i];
    else if (arg == "--only" && i + 1 < argc)
      only = argv[++i];
    else if (!arg.empty() && arg[0] != '-')
      mib = std::strtoull(arg.c_str(), nullptr, 10);
    else
    {
      std::fprintf(stderr, "usage: kit_build_memory [MiB] [--setupkit PATH] [--only CASE]\n");
      return 2;
    }
  }
  const fs::path root = fs::temp_directory_path() / ("kit-build-memory-" + std::to_string(getpid()));
  const fs::path kit = root / "kit";
  const uint64_t bytes = MakeKit(kit, mib * kMiB);
  std::printf("kit: %.0f MiB in two volumes; setupkit: %s\n", double(bytes) / double(kMiB), setupkit.c_str());
  struct Case
  {
    const char* name;
    const char* statements;
  } cases[] = {{"volumes", ""}, {"append", "append\n"}, {"compress", "compress\n"},
               {"compress-append", "compress\nappend\n"}};
  int failures = 0;
  for (const Case& c : cases)
  {
    if (!only.empty() && only != c.name)
      continue;
    std::ofstream(kit / "kit.txt") << "setup Setup.exe\nvolume 1 big\nvolume 2 small\n" << c.statements;
    const fs::path dist = root / "dist";
    const Run run = RunSetupkit(setupkit, kit, dist, root / "stderr.txt");
    uintmax_t written = 0;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(dist, ec))
      written += file.is_regular_file() ? file.file_size() : 0;
    std::printf("%-16s peak resident %7.1f MiB  %6.1f s  distribution %.0f MiB%s\n", c.name,
                double(run.peakKiB) / 1024.0, run.seconds, double(written) / double(kMiB),
                run.status == 0 ? "" : "  FAILED:");
    if (run.status != 0)
    {
      ++failures;
      std::ifstream log(root / "stderr.txt");
      std::printf("  %s\n", std::string(std::istreambuf_iterator<char>(log), {}).c_str());
    }
    fs::remove_all(dist, ec);
    fs::remove_all(root / "dist.partial", ec);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return failures ? 1 : 0;
}
