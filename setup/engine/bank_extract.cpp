/*
 * Turns bank entries into files on disk. An entry's name is first mapped to a path below the
 * folder, then its stream is copied in chunks to a temporary file, and the byte count is compared
 * with the entry table before the rename. Extracting a whole bank repeats this per entry and
 * carries on after a failure.
 */
#include "bank_extract.h"

#include "entry_path.h"
#include "safe_delete.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace {

const size_t kExtractChunk = 0x40000;

}  // namespace

bool ExtractBankEntry(const QFBank& bank, const BankEntry& entry, const std::filesystem::path& folder,
                      std::string& error)
{
  std::filesystem::path target;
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
  std::error_code ec;
  std::filesystem::create_directories(target.parent_path(), ec);
  if (ec)
  {
    error = "'" + entry.name + "': cannot create its folder (" + ec.message() + ")";
    return false;
  }
  std::filesystem::path temporary = target;
  // Appended to the whole name: "a.dll" becomes "a.dll.part" beside the target, so the rename
  // stays within one folder.
  temporary += ".part";
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  std::vector<char> chunk(kExtractChunk);
  QFileSize written = 0;
  while (out)
  {
    const size_t got = in->read(chunk.data(), chunk.size());
    out.write(chunk.data(), static_cast<std::streamsize>(got));
    written += static_cast<QFileSize>(got);
    // A read shorter than the chunk marks the end. An entry of exactly 0x40000 bytes therefore
    // takes a second pass that reads 0 bytes.
    if (got < chunk.size())
      break;
  }
  // Closing flushes what is still buffered and sets the stream's fail state if that fails, so the
  // check of `out` must come after it.
  out.close();
  // A stored entry past the end of a short bank reads short: that is no complete file.
  const uint32_t expected = entry.method == kBankMethodStored ? entry.dataSize : entry.unpackedSize;
  const bool complete = written == static_cast<QFileSize>(expected);
  if (!out || !complete)
  {
    DeleteFileNoFollow(temporary);
    error = !out ? "'" + entry.name + "': cannot write the file" : "'" + entry.name + "': the entry reads short";
    return false;
  }
  std::filesystem::rename(temporary, target, ec);
  if (ec)
  {
    DeleteFileNoFollow(temporary);
    error = "'" + entry.name + "': cannot replace the file";
    return false;
  }
  return true;
}

size_t ExtractBank(const QFBank& bank, const std::filesystem::path& folder, std::vector<std::string>& errors)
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
