// setupkit crc FILE|DIR... [--base DIR] [-o setup.crc]
//
// One "setup.crc" line per file: its name (relative to --base, with backslashes) and
// the checksum of its contents as installed, so ".gz" files are checksummed decoded.
#include "checksum.h"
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
  if (HasGzSuffix(path.c_str()))
  {
    QIGzStream gz(in);
    for (size_t got; (got = gz.read(chunk.data(), chunk.size())) > 0;)
      sum.UpdateChecksum(chunk.data(), got);
    if (gz.fail())
    {
      error = path + ": damaged gzip data (" + GetErrorName(gz.GetError()) + ")";
      return false;
    }
  }
  else
  {
    for (size_t got; (got = in.read(chunk.data(), chunk.size())) > 0;)
      sum.UpdateChecksum(chunk.data(), got);
    if (in.fail() && !in.eof())
    {
      error = path + ": read failed";
      return false;
    }
  }
  crc = sum.ChecksumValue();
  return true;
}

std::string EntryNameOf(const fs::path& file, const std::string& base)
{
  std::string name = base.empty() ? file.lexically_normal().string() : file.lexically_relative(base).string();
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

}  // namespace

int RunCrc(const CommandArgs& args, std::ostream& out, std::ostream& err)
{
  const ParsedArgs parsed = ParseArgs(args, {"--base", "-o"}, {});
  if (!parsed.error.empty() || parsed.positional.empty())
  {
    err << "setupkit crc: " << (parsed.error.empty() ? "expected FILE..." : parsed.error) << "\n";
    return 2;
  }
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
    uint32_t crc = 0;
    std::string error;
    if (!ChecksumOfFile(file.string(), crc, error))
    {
      err << "setupkit crc: " << error << "\n";
      return 1;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    lines << name << ' ' << hex << "\n";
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
