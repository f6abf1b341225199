// setupkit crc FILE|DIR... [--base DIR] [-o setup.crc] [--codepage N]
//
// One "setup.crc" line per file: its name (relative to --base, with backslashes, in the
// kit's code page) and the checksum of its contents as installed, so gzip files are
// checksummed decoded whatever their name, as the installer unpacks every loose gzip file.
#include "checksum.h"
#include "code_page.h"
#include "command_line.h"
#include "commands.h"
#include "gz_stream.h"
#include "output_file.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const size_t kChunk = 1 << 18;

// The checksum of a file as the installer writes it.
bool ChecksumOfFile(const std::string& path, uint32_t& crc, std::string& error)
{
  QIFStream in(path.c_str());
  if (in.fail())
  {
    error = path + ": cannot open (" + GetErrorName(in.GetError()) + ")";
    return false;
  }
  SetupChecksum sum;
  std::vector<char> chunk(kChunk);
  // The gzip stream passes content without the gzip magic through unchanged.
  QIGzStream gz(in);
  for (size_t got; (got = gz.read(chunk.data(), chunk.size())) > 0;)
    sum.UpdateChecksum(chunk.data(), got);
  if (gz.fail())
  {
    error = path + ": damaged gzip data (" + GetErrorName(gz.GetError()) + ")";
    return false;
  }
  crc = sum.ChecksumValue();
  return true;
}

std::string EntryNameOf(const fs::path& file, const std::string& base)
{
  std::string name = base.empty() ? file.lexically_normal().u8string() : file.lexically_relative(fs::u8path(base)).u8string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace

int RunCrc(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(args, {"--base", "-o", "--codepage"}, {});
  if (!parsed.error.empty() || parsed.positional.empty())
  {
    err << "setupkit crc: " << (parsed.error.empty() ? "expected FILE..." : parsed.error) << "\n";
    return 2;
  }
  unsigned codePage = kDefaultKitCodePage;
  if (const int code = ReadCodePageOption(parsed.values, "crc", err, codePage))
    return code;
  const std::string base = parsed.values.count("--base") ? parsed.values.at("--base") : std::string();

  // Files in argument order; folders contribute their files sorted by name.
  std::vector<fs::path> files;
  for (const std::string& arg : parsed.positional)
  {
    std::error_code ec;
    if (fs::is_directory(arg, ec))
    {
      std::vector<fs::path> found;
      for (fs::recursive_directory_iterator it(arg, ec), end; !ec && it != end; it.increment(ec))
      {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc))
          found.push_back(it->path());
      }
      if (ec)
      {
        err << "setupkit crc: " << arg << ": " << ec.message() << "\n";
        return 1;
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    }
    else
    {
      files.emplace_back(arg);
    }
  }

  std::ostringstream lines;
  for (const fs::path& file : files)
  {
    const std::string name = EntryNameOf(file, base);
    if (name.empty() || name.find(' ') != std::string::npos || name.rfind("..", 0) == 0)
    {
      err << "setupkit crc: " << file.string()
          << ": the name must be below the base folder and cannot contain blanks\n";
      return 1;
    }
    std::string stored, error;
    if (!EntryNameInCodePage(name, codePage, stored, error))
    {
      err << "setupkit crc: " << file.string() << ": " << error << "\n";
      return 1;
    }
    uint32_t crc = 0;
    if (!ChecksumOfFile(file.string(), crc, error))
    {
      err << "setupkit crc: " << error << "\n";
      return 1;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    lines << stored << ' ' << hex << "\n";
  }

  if (!parsed.values.count("-o"))
  {
    out << lines.str();
    return 0;
  }
  OutputFile output(parsed.values.at("-o"));
  std::string error;
  if (!output.Open(error))
  {
    err << "setupkit crc: " << error << "\n";
    return 1;
  }
  output.Stream() << lines.str();
  if (!output.Commit(error))
  {
    err << "setupkit crc: " << error << "\n";
    return 1;
  }
  return 0;
}
