// setupkit build KITDIR -o DISTDIR [--setup-exe PATH] [--codepage N] [--quiet] [--threads N]
//                [--sign-pfx CERT.pfx] [--sign-pass-file FILE] [--sign-timestamp URL]
//
// From a kit folder (setup.dat, setup.csv, the game's files and "kit.txt", see
// kit_description.h) writes the distribution: Setup.exe with its resources, the volumes
// "setupNN.bin" (or appended to Setup.exe), loose files, all through a temporary
// folder that becomes DISTDIR only when everything was written.
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "bank_format.h"
#include "bank_writer.h"
#include "build_progress.h"
#include "checksum.h"
#include "code_page.h"
#include "code_signing.h"
#include "command_line.h"
#include "commands.h"
#include "file_bytes.h"
#include "file_list.h"
#include "gz_stream.h"
#include "kit_description.h"
#include "parallel_entries.h"
#include "pe_resources.h"
#include "setup_exe_writer.h"
#include "volume_table.h"

namespace fs = std::filesystem;

namespace {

const char kKitDescriptionName[] = "kit.txt";
const char kDirectXPrefix[] = "DirectX\\";

struct KitFile
{
  std::string entryName;   // kit-relative, backslashes, UTF-8 (the loose file's name in DISTDIR)
  std::string storedName;  // entryName in the kit's code page: what banks and lists hold
  fs::path path;
  int8_t volume = -1;
};

std::string EntryName(const fs::path& relative)
{
  std::string name = relative.generic_u8string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// Every file named by a placement: the file itself or all files below a folder.
bool CollectFiles(const fs::path& kit, const KitPlacement& placement, std::vector<KitFile>& files, std::string& error)
{
  for (std::string written : placement.paths)
  {
    std::replace(written.begin(), written.end(), '\\', '/');
    const fs::path path = kit / fs::u8path(written);
    std::error_code ec;
    if (fs::is_regular_file(path, ec))
    {
      files.push_back({EntryName(fs::u8path(written).lexically_normal()), {}, path, placement.volume});
      continue;
    }
    if (!fs::is_directory(path, ec))
    {
      error = path.string() + ": no such file or folder";
      return false;
    }
    std::vector<fs::path> found;
    for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_regular_file())
        found.push_back(it->path());
    if (ec)
    {
      error = path.string() + ": " + ec.message();
      return false;
    }
    std::sort(found.begin(), found.end());
    for (const fs::path& file : found)
      files.push_back({EntryName(fs::relative(file, kit)), {}, file, placement.volume});
  }
  return true;
}

// The checksum of a file as the installer writes it: loose files go through zlib's gzip
// reader (any name), entries only when their name ends in ".gz".
bool InstalledChecksum(const KitFile& file, uint32_t& crc, std::string& error)
{
  SetupChecksum sum;
  std::vector<char> chunk(1 << 18);
  if (file.volume < 0 || HasGzSuffix(file.entryName.c_str()))
  {
    gzFile in = gzopen(file.path.string().c_str(), "rb");
    if (!in)
    {
      error = file.path.string() + ": cannot open";
      return false;
    }
    int got;
    while ((got = gzread(in, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0)
      sum.UpdateChecksum(chunk.data(), static_cast<size_t>(got));
    gzclose(in);
    if (got < 0)
    {
      error = file.path.string() + ": damaged gzip data";
      return false;
    }
  }
  else
  {
    std::ifstream in(file.path, std::ios::binary);
    while (in)
    {
      in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      sum.UpdateChecksum(chunk.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
    {
      error = file.path.string() + ": read failed";
      return false;
    }
  }
  crc = sum.ChecksumValue();
  return true;
}

bool FolderInputs(const fs::path& folder, const std::string& prefix, unsigned codePage,
                  std::vector<BankInput>& inputs, std::string& error)
{
  if (!CollectBankInputs(folder.string(), inputs, error))
    return false;
  for (BankInput& input : inputs)
  {
    if (!EntryNameInCodePage(prefix + input.entryName, codePage, input.entryName, error))
    {
      error = input.path + ": " + error;
      return false;
    }
  }
  return true;
}

// Every placed file's name in the kit's code page. Resource names stay ASCII: the system
// finds a resource by its own upper-casing of the name, which the builder cannot repeat
// for every alphabet.
bool StoredNames(std::vector<KitFile>& files, unsigned codePage, std::string& error)
{
  for (KitFile& file : files)
  {
    if (file.volume == 0 &&
        std::any_of(file.entryName.begin(), file.entryName.end(), [](char c) { return (c & 0x80) != 0; }))
    {
      error = file.path.u8string() + ": a resource name must be ASCII; place the file loose or in a volume";
      return false;
    }
    if (!EntryNameInCodePage(file.entryName, codePage, file.storedName, error))
    {
      error = file.path.u8string() + ": " + error;
      return false;
    }
  }
  return true;
}

// A bank written to a file and read back as bytes.
bool BankBytes(const std::vector<BankInput>& inputs, const BankWriteOptions& options, const fs::path& scratch,
               std::vector<uint8_t>& bytes, std::string& error)
{
  return WriteBank(inputs, options, scratch.string(), error) && LoadFileBytes(scratch, bytes, error);
}

class TemporaryFolder
{
public:
  explicit TemporaryFolder(fs::path path) : m_path(std::move(path)) {}
  ~TemporaryFolder()
  {
    if (!m_kept)
    {
      std::error_code ec;
      fs::remove_all(m_path, ec);
    }
  }
  void Keep() { m_kept = true; }
  const fs::path& Path() const { return m_path; }

private:
  fs::path m_path;
  bool m_kept = false;
};

// A file's size for the progress counts (0 when it cannot be read: that fails where the
// file is used, with its own message).
uint64_t ProgressBytes(const fs::path& path)
{
  std::error_code ec;
  const uint64_t size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// DISTDIR as given, without a trailing separator ("dist/" is "dist"): the staging folder
// is its sibling.
fs::path DistributionFolder(const std::string& given)
{
  fs::path dist = fs::path(given).lexically_normal();
  if (!dist.has_filename() && dist.has_relative_path())
    dist = dist.parent_path();
  return dist;
}

int Build(const fs::path& kit, const fs::path& dist, const std::string& setupOverride, unsigned codePageOverride,
          const SigningSettings& signingOverride, unsigned threads, BuildProgress& progress, std::ostream& out,
          std::string& error)
{
  std::vector<uint8_t> descriptionBytes;
  if (!LoadFileBytes(kit / kKitDescriptionName, descriptionBytes, error))
    return 1;
  KitDescription description;
  if (!ParseKitDescription(std::string(descriptionBytes.begin(), descriptionBytes.end()), description, error))
  {
    error = (kit / kKitDescriptionName).string() + ": " + error;
    return 1;
  }
  std::error_code ec;
  if (fs::exists(dist, ec) && !(fs::is_directory(dist, ec) && fs::is_empty(dist, ec)))
  {
    error = dist.string() + ": exists and is not an empty folder";
    return 1;
  }
  fs::path setupExe = setupOverride.empty() ? fs::path(description.setupExe) : fs::path(setupOverride);
  if (setupExe.empty())
  {
    error = (kit / kKitDescriptionName).string() + ": no 'setup' line and no --setup-exe";
    return 1;
  }
  if (setupExe.is_relative() && setupOverride.empty())
    setupExe = kit / setupExe;
  const SigningSettings signing = CombineSigningSettings(description.signing, signingOverride);
  CodeSigner signer;
  if (signing.Enabled() && !signer.Prepare(signing, kit, kit, error))
    return 1;

  const unsigned codePage =
      codePageOverride ? codePageOverride : description.codePage ? description.codePage : kDefaultKitCodePage;
  if (!IsKnownCodePage(codePage))
  {
    error = "code page " + std::to_string(codePage) + " is not known to this system's converter";
    return 1;
  }

  // Files and their places.
  std::vector<KitFile> files;
  for (const KitPlacement& placement : description.placements)
    if (!CollectFiles(kit, placement, files, error))
      return 1;
  if (!StoredNames(files, codePage, error))
    return 1;
  std::set<std::string> seen;
  for (const KitFile& file : files)
  {
    std::string key = file.storedName;
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    if (!seen.insert(key).second)
    {
      error = file.path.string() + ": placed twice ('" + file.entryName + "')";
      return 1;
    }
  }

  const fs::path staging = dist.parent_path() / (dist.filename().string() + ".partial");
  fs::remove_all(staging, ec);
  if (!fs::create_directories(staging, ec))
  {
    error = staging.string() + ": cannot create (" + ec.message() + ")";
    return 1;
  }
  TemporaryFolder cleanup(staging);
  const fs::path scratch = staging / ".bank.tmp";
  const fs::path signingScratch = staging / ".unsigned.tmp";

  std::map<std::string, std::vector<uint8_t>> resources;
  std::vector<CFileListRecord> records;
  std::map<int, std::vector<BankInput>> volumes;
  std::ostringstream crcList;
  // With a checksum list, its stage comes first and the loose files and resources placed
  // meanwhile are counted when packing begins.
  uint64_t kitBytes = 0;
  for (const KitFile& file : files)
    kitBytes += ProgressBytes(file.path);
  progress.BeginStage(description.crc ? "checksums" : "packing", kitBytes, files.size());
  uint64_t placedBytes = 0, placedFiles = 0;
  auto placed = [&](const KitFile& file) {
    if (!description.crc)
      return progress.Advance(ProgressBytes(file.path), 1);
    placedBytes += ProgressBytes(file.path);
    ++placedFiles;
  };
  for (const KitFile& file : files)
  {
    CFileListRecord record;
    record.name = file.storedName;
    record.volumeIndex = file.volume;
    records.push_back(record);
    KitFile installed = file;  // what the installer reads: a loose file as placed (and signed)
    if (file.volume < 0)
    {
      std::string slashed = file.entryName;
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      const fs::path relative = fs::u8path(slashed);
      fs::create_directories((staging / relative).parent_path(), ec);
      if (!fs::copy_file(file.path, staging / relative, fs::copy_options::overwrite_existing, ec))
      {
        error = file.path.string() + ": cannot copy (" + ec.message() + ")";
        return 1;
      }
      installed.path = staging / relative;
      if (signing.Enabled() && IsPeFile(installed.path) &&
          !signer.SignInPlace(installed.path, signingScratch, error))
        return 1;
      placed(file);
    }
    if (description.crc)
    {
      uint32_t crc = 0;
      if (!InstalledChecksum(installed, crc, error))
        return 1;
      char hex[16];
      std::snprintf(hex, sizeof hex, "%08x", crc);
      crcList << file.storedName << ' ' << hex << "\r\n";
      progress.Advance(ProgressBytes(file.path), 1);
    }
    if (file.volume == 0)
    {
      if (!LoadFileBytes(file.path, resources[file.storedName], error))
        return 1;
      placed(file);
    }
    else if (file.volume > 0)
    {
      BankInput input;
      input.entryName = file.storedName;
      input.path = file.path.string();
      volumes[file.volume].push_back(input);
    }
  }
  if (description.crc)
  {
    progress.BeginStage("packing", kitBytes, files.size());
    progress.Advance(placedBytes, placedFiles);
  }
  // Without placed files there is no list, so folder items are expanded from the disc.
  if (!records.empty())
    resources[kFileListResourceName] = SerializeFileList(records);

  // Script, string table and embedded banks.
  for (const char* name : {"setup.dat", "setup.csv"})
  {
    if (fs::exists(kit / name, ec) && !LoadFileBytes(kit / name, resources[name], error))
      return 1;
  }
  if (!resources.count("setup.dat"))
  {
    error = (kit / "setup.dat").string() + ": missing";
    return 1;
  }
  std::vector<BankInput> dataInputs;
  if (!description.dataFolder.empty() && !FolderInputs(kit / description.dataFolder, "", codePage, dataInputs, error))
    return 1;
  if (description.crc)
  {
    BankInput crcInput;
    crcInput.entryName = "setup.crc";
    const std::string text = crcList.str();
    crcInput.bytes.assign(text.begin(), text.end());
    crcInput.fromMemory = true;
    dataInputs.push_back(crcInput);
  }
  // Every bank records the code page its names (and the kit's other names) are written in.
  BankWriteOptions embeddedOptions;
  embeddedOptions.properties.emplace_back(kBankPropertyCodePage, std::to_string(codePage));
  if (!dataInputs.empty() &&
      !BankBytes(dataInputs, embeddedOptions, scratch, resources["SETUP_3RD_PARTY_AND_DATA"], error))
    return 1;
  if (!description.directXFolder.empty())
  {
    std::vector<BankInput> inputs;
    if (!FolderInputs(kit / description.directXFolder, kDirectXPrefix, codePage, inputs, error) ||
        !BankBytes(inputs, embeddedOptions, scratch, resources["DIRECTX_INSTALLER"], error))
      return 1;
  }

  // Setup.exe with its resources.
  std::vector<uint8_t> image;
  if (!LoadFileBytes(setupExe, image, error))
    return 1;
  if (!AddRcDataResources(image, resources, error))
  {
    error = setupExe.string() + ": " + error;
    return 1;
  }
  resources.clear();

  // Volumes: files beside Setup.exe, or packed straight into it behind the image.
  BankWriteOptions volumeOptions = embeddedOptions;
  volumeOptions.compress = description.compress;
  volumeOptions.threads = threads;
  volumeOptions.progress = [&progress](uint64_t bytes, uint64_t entries) { progress.Advance(bytes, entries); };
  int expected = 1;
  for (const auto& volume : volumes)
  {
    if (description.append && volume.first != expected++)
    {
      error = "appended volumes must be numbered 1, 2, 3... without gaps (volume " +
              std::to_string(volume.first) + ")";
      return 1;
    }
  }
  fs::remove(scratch, ec);
  const size_t appended = description.append ? volumes.size() : 0;
  SetupExeWriter setupOut((staging / "Setup.exe").string());
  if (!setupOut.Begin(image, appended, error))
    return 1;
  image = std::vector<uint8_t>();
  for (const auto& volume : volumes)
  {
    if (appended ? !setupOut.AppendVolume(volume.second, volumeOptions, error)
                 : !WriteBank(volume.second, volumeOptions, (staging / VolumeFileName(volume.first)).string(), error))
      return 1;
  }
  if (!setupOut.Finish(error))
    return 1;
  // The signing tool pads to an 8-byte boundary and appends the certificate table; the
  // installer finds the trailer before both, within the same limit.
  if (signing.Enabled())
  {
    if (!signer.SignInPlace(staging / "Setup.exe", signingScratch, error))
      return 1;
    if (appended && fs::file_size(staging / "Setup.exe", ec) > kMaxModuleSize)
    {
      error = SetupExeTooLarge(kMaxModuleSize) + " (the signature is part of it)";
      return 1;
    }
  }

  if (fs::exists(dist, ec))
    fs::remove(dist, ec);
  fs::rename(staging, dist, ec);
  if (ec)
  {
    error = dist.string() + ": cannot move the finished distribution in place (" + ec.message() + ")";
    return 1;
  }
  cleanup.Keep();
  progress.EndStage();
  out << dist.string() << ": Setup.exe, " << files.size() << " files, " << volumes.size() << " volume(s)"
      << (description.append && !volumes.empty() ? " appended" : "") << (signing.Enabled() ? ", signed" : "")
      << "\n";
  return 0;
}

}  // namespace

int RunBuild(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(
      args, {"-o", "--setup-exe", "--codepage", "--threads", "--sign-pfx", "--sign-pass-file", "--sign-timestamp"},
      {"--quiet"});
  if (!parsed.error.empty() || parsed.positional.size() != 1 || !parsed.values.count("-o"))
  {
    err << "setupkit build: " << (parsed.error.empty() ? "expected KITDIR -o DISTDIR" : parsed.error) << "\n";
    return 2;
  }
  unsigned codePage = 0;  // 0: as kit.txt says
  if (const int code = ReadCodePageOption(parsed.values, "build", err, codePage))
    return code;
  unsigned threads = 0;
  if (parsed.values.count("--threads") && !ParseThreadCount(parsed.values.at("--threads"), threads))
  {
    err << "setupkit build: --threads needs a number from 1 to " << kMaxThreads << "\n";
    return 2;
  }
  std::string error;
  const std::string setupExe = parsed.values.count("--setup-exe") ? parsed.values.at("--setup-exe") : "";
  // Paths given on the command line count from the current folder, not the kit's.
  auto absolute = [&parsed](const char* option) {
    std::error_code ec;
    return parsed.values.count(option) ? fs::absolute(parsed.values.at(option), ec).string() : std::string();
  };
  SigningSettings signing;
  signing.certificate = absolute("--sign-pfx");
  signing.passwordFile = absolute("--sign-pass-file");
  signing.timestampUrl = parsed.values.count("--sign-timestamp") ? parsed.values.at("--sign-timestamp") : "";
  BuildProgress progress(err, ProgressStyleForStderr(parsed.flags.count("--quiet") > 0));
  const int code = Build(parsed.positional[0], DistributionFolder(parsed.values.at("-o")), setupExe, codePage, signing,
                         threads, progress, out, error);
  progress.EndStage();
  if (code != 0)
    err << "setupkit build: " << error << "\n";
  return code;
}
