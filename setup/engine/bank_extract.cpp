#include "bank_extract.h"

#include "entry_path.h"

#include <filesystem>
#include <system_error>

namespace {

const size_t kExtractChunk = 0x40000;

}  // namespace

bool ExtractBankEntry(const QFBank& bank, const BankEntry& entry, const std::string& folder, std::string& error)
{
  std::string target;
  if (!EntryTargetPath(folder, entry.name, target))
  {
    error = "'" + entry.name + "': unsafe entry name, not extracted";
    return false;
  }
  std::unique_ptr<QIStream> in = bank.OpenEntry(entry);
  if (!in)
  {
    error = "'" + entry.name + "': cannot read the entry";
    return false;
  }
  const std::filesystem::path targetPath(target);
  std::error_code ec;
  if (targetPath.has_parent_path())
    std::filesystem::create_directories(targetPath.parent_path(), ec);
  if (ec)
  {
    error = "'" + targetPath.parent_path().string() + "': cannot create the folder (" + ec.message() + ")";
    return false;
  }
  const std::string temporary = target + ".part";
  QOFStream out(temporary.c_str());
  std::vector<char> chunk(kExtractChunk);
  QFileSize written = 0;
  while (!out.fail())
  {
    const size_t got = in->read(chunk.data(), chunk.size());
    out.write(chunk.data(), got);
    written += static_cast<QFileSize>(got);
    if (got < chunk.size())
      break;
  }
  out.close();
  // A stored entry past the end of a short bank reads short: that is no complete file.
  const uint32_t expected = entry.method == kBankMethodStored ? entry.dataSize : entry.unpackedSize;
  const bool complete = written == static_cast<QFileSize>(expected);
  if (out.fail() || !complete)
  {
    std::filesystem::remove(temporary, ec);
    error = out.fail() ? "'" + target + "': cannot write (" + GetErrorName(out.GetError()) + ")"
                       : "'" + entry.name + "': the entry reads short";
    return false;
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec)
  {
    std::filesystem::remove(temporary, ec);
    error = "'" + target + "': cannot replace the file";
    return false;
  }
  return true;
}

size_t ExtractBank(const QFBank& bank, const std::string& folder, std::vector<std::string>& errors)
{
  size_t written = 0;
  for (const BankEntry& entry : bank.Entries())
  {
    std::string error;
    if (ExtractBankEntry(bank, entry, folder, error))
      ++written;
    else
      errors.push_back(error);
  }
  return written;
}
