// Peak memory of a silent installation, as the whole process sees it.
//
//   engine_install_memory [MiB]            makes a kit of about MiB (default 2048) in the
//                                          temp folder, installs it in a fresh process and
//                                          prints that process's peak resident size; the
//                                          kit and the installed files are removed after.
//   engine_install_memory --install DIR    (the fresh process) installs DIR/dist into DIR/inst.
//
// The kit is one volume holding stored entries, gzip entries (".gz", decoded while
// copying) and LZ-compressed entries of the largest size the kit builder compresses; the
// installation runs steps 10..12 of the install engine, so the copy job, its thread and
// the copy core do the work exactly as in Setup.exe. Linux only (reads /proc).
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bank_writer.h"
#include "engine_platform.h"
#include "install_steps.h"
#include "setup_object.h"

namespace {

namespace fs = std::filesystem;

const size_t kMiB = 1u << 20;
const size_t kStoredEntrySize = 256 * kMiB;
const size_t kGzEntrySize = 64 * kMiB;
const size_t kWriteBlock = 4 * kMiB;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS").
long StatusKiB(const char* field)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, key.size(), key) == 0)
      return std::strtol(line.c_str() + key.size(), nullptr, 10);
  return -1;
}

// Deterministic filler: words and small numbers (compresses about 3:1) or, when
// `noisy`, bytes that do not compress.
void Fill(std::vector<uint8_t>& block, uint32_t& x, bool noisy)
{
  static const char* words[] = {"texture ", "model ", "level ", "sound ", "script ", "the ", "of ", "data\\"};
  size_t at = 0;
  while (at < block.size())
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    if (noisy)
    {
      for (int i = 0; i < 4 && at < block.size(); ++i)
        block[at++] = static_cast<uint8_t>(x >> (8 * i));
      continue;
    }
    for (const char* w = words[x & 7]; *w && at < block.size(); ++w)
      block[at++] = static_cast<uint8_t>(*w);
    if (at < block.size())
      block[at++] = static_cast<uint8_t>('0' + (x >> 8) % 10);
  }
}

bool WriteFiller(const fs::path& path, size_t size, uint32_t seed, bool noisy, bool gzip)
{
  std::vector<uint8_t> block(kWriteBlock);
  uint32_t x = seed | 1;
  if (gzip)
  {
    gzFile out = gzopen(path.string().c_str(), "wb1");
    if (!out)
      return false;
    for (size_t done = 0; done < size; done += block.size())
    {
      Fill(block, x, noisy);
      gzwrite(out, block.data(), static_cast<unsigned>(std::min(block.size(), size - done)));
    }
    return gzclose(out) == Z_OK;
  }
  std::ofstream out(path, std::ios::binary);
  for (size_t done = 0; done < size; done += block.size())
  {
    Fill(block, x, noisy);
    out.write(reinterpret_cast<const char*>(block.data()), std::min(block.size(), size - done));
  }
  return bool(out);
}

// DIR/dist/setup01.bin of about `total` unpacked bytes: stored entries make up the bulk,
// with 1/8 each of gzip and LZ entries.
bool MakeKit(const fs::path& dir, size_t total, std::vector<BankInput>& inputs)
{
  const fs::path src = dir / "src";
  fs::create_directories(src);
  fs::create_directories(dir / "dist");
  const size_t lzEntrySize = BankWriteOptions().maxCompressedEntry;
  const size_t gzCount = std::max<size_t>(1, total / 8 / kGzEntrySize);
  const size_t lzCount = std::max<size_t>(1, total / 8 / lzEntrySize);
  const size_t storedCount = std::max<size_t>(1, (total - gzCount * kGzEntrySize - lzCount * lzEntrySize) / kStoredEntrySize);
  auto add = [&](const std::string& name, size_t size, uint32_t seed, bool noisy, bool gzip) {
    BankInput input;
    input.entryName = "game\\" + name;
    input.path = (src / name).string();
    inputs.push_back(input);
    return WriteFiller(input.path, size, seed, noisy, gzip);
  };
  uint32_t seed = 1;
  for (size_t i = 0; i < storedCount; ++i)
    if (!add("stored" + std::to_string(i) + ".pak", kStoredEntrySize, seed++, true, false))
      return false;
  for (size_t i = 0; i < gzCount; ++i)
    if (!add("packed" + std::to_string(i) + ".pak.gz", kGzEntrySize, seed++, false, true))
      return false;
  for (size_t i = 0; i < lzCount; ++i)
    if (!add("text" + std::to_string(i) + ".txt", lzEntrySize, seed++, false, false))
      return false;
  BankWriteOptions options;
  options.compress = true;
  std::string error;
  std::vector<BankWrittenEntry> written;
  if (!WriteBank(inputs, options, (dir / "dist" / "setup01.bin").string(), error, &written))
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  size_t lz = 0;
  for (const BankWrittenEntry& entry : written)
    lz += entry.method != 0;
  std::printf("kit: %zu stored entries of %zu MiB, %zu gzip entries of %zu MiB, %zu of %zu LZ entries of %zu MiB\n",
              storedCount, kStoredEntrySize / kMiB, gzCount, kGzEntrySize / kMiB, lz, lzCount, lzEntrySize / kMiB);
  fs::remove_all(src);
  return lz == lzCount;
}

std::wstring InstallerPath(const fs::path& path)
{
  std::wstring wide = path.wstring();
  for (wchar_t& c : wide)
    if (c == L'/')
      c = L'\\';
  return wide;
}

// The fresh process: a configuration like Setup.exe's after reading a script with one
// 'F' line per entry of volume 1, then steps 10..12.
int Install(const fs::path& dir)
{
  CSetupObject setup;
  setup.sourceFolder = InstallerPath(dir / "dist") + L"\\";
  setup.volumeFolder = setup.sourceFolder;
  setup.installFolder = InstallerPath(dir / "inst");
  setup.dataModulePath = InstallerPath(dir / "module.bin");  // no trailer: volumes are files
  std::ofstream(dir / "module.bin") << "not a bank";
  setup.services.localize = [](const std::wstring& key) { return key + L" %1"; };
  setup.services.showMessage = [](const std::wstring& text, unsigned) {
    std::fprintf(stderr, "message: %ls\n", text.c_str());
    return 1;
  };
  setup.services.findDataResource = [](CSetupObject&, const std::wstring&, std::vector<uint8_t>&) { return false; };
  setup.logGroups.emplace_back(new CSetupLogFileItem);
  setup.logGroups.back()->name = L"Uninstall.log";
  setup.logGroups.back()->groupList = {L"Uninstall.log"};
  std::ifstream names(dir / "entries");
  for (std::string name; std::getline(names, name);)
  {
    setup.fileList.emplace_back(new CSetupFileItem);
    CSetupFileItem& item = *setup.fileList.back();
    item.sourceName.assign(name.begin(), name.end());
    item.destination = item.sourceName.substr(item.sourceName.rfind(L'\\') + 1);
    if (item.destination.size() > 3 && item.destination.compare(item.destination.size() - 3, 3, L".gz") == 0)
      item.destination.resize(item.destination.size() - 3);
    item.volumeIndex = 1;
    item.logGroups = {L"Uninstall.log"};
  }
  const auto start = std::chrono::steady_clock::now();
  long rssAfterFirstItem = -1;
  int32_t step = InstallStep::kResetProgress;
  for (int guard = 0; guard < 10000000 && step != InstallStep::kDirectX && step != 100; ++guard)
  {
    const size_t left = setup.fileList.size();
    step = RunEngineInstallStep(setup, step);
    if (step == InstallStep::kCopyFiles)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (rssAfterFirstItem < 0 && left != setup.fileList.size())
      rssAfterFirstItem = StatusKiB("VmRSS");
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  uintmax_t installed = 0;
  for (const auto& file : fs::directory_iterator(dir / "inst"))
    installed += file.is_regular_file() ? file.file_size() : 0;
  std::printf("installed %.0f MiB in %.1f s, result %s; peak resident size (VmHWM) %ld KiB, resident after the "
              "first item %ld KiB\n",
              double(installed) / kMiB, seconds, setup.resultCode == kResultOk ? "OK" : "ERROR", StatusKiB("VmHWM"),
              rssAfterFirstItem);
  return step == InstallStep::kDirectX && setup.resultCode == kResultOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--install")
    return Install(argv[2]);
  const size_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 2048) * kMiB;
  const fs::path dir = fs::temp_directory_path() / ("engine-memory-" + std::to_string(getpid()));
  int code = 1;
  std::vector<BankInput> inputs;
  if (MakeKit(dir, total, inputs))
  {
    {
      std::ofstream names(dir / "entries");
      for (const BankInput& input : inputs)
        names << input.entryName << "\n";
    }
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0)
    {
      execl("/proc/self/exe", argv[0], "--install", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
      code = WEXITSTATUS(status);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return code;
}
