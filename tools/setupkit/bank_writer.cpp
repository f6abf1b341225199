/*
 * Lays out a bank as a header of records followed by the entries' data, and gathers the inputs for
 * one from a folder. WriteBankTo does the main work: it checks the names, reserves room for the
 * header, writes each entry's data in input order and then puts the final header over the reserved
 * room. Small or in-memory entries come from a preparer that works ahead on threads, while larger
 * files are copied through in chunks. WriteBank wraps this in an output file that is committed
 * only on success.
 */
#include "bank_writer.h"

#include "bank_format.h"
#include "byte_reader.h"
#include "file_bytes.h"
#include "lz_encoder.h"
#include "output_file.h"
#include "parallel_entries.h"
#include "qf_bank.h"  // BankKey

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const size_t kCopyChunk = 1 << 20;
// Input held by entries read or compressed ahead of the writer: with entries of up to
// 32 MiB and their packed copies, a bank is written in well under half a GiB.
const uint64_t kBytesInFlight = 192u << 20;

// A record is the name, a zero byte and five little-endian 32-bit numbers, so "a.txt" takes 5 + 1
// + 20 = 26 bytes. The order of the numbers is part of the format.
void PutRecord(std::vector<uint8_t>& out, const std::string& name, uint32_t method, uint32_t unpacked,
               uint32_t offset, uint32_t timeStamp, uint32_t dataSize)
{
  out.insert(out.end(), name.begin(), name.end());
  out.push_back(0);
  for (uint32_t v : {method, unpacked, offset, timeStamp, dataSize})
  {
    uint8_t b[4];
    StoreLittleEndian32(b, v);
    out.insert(out.end(), b, b + 4);
  }
}

// The header for the given records; its size does not depend on the numbers.
std::vector<uint8_t> MakeHeader(const BankWriteOptions& options, const std::vector<BankWrittenEntry>& entries,
                                const std::vector<uint32_t>& timeStamps, uint64_t dataStart)
{
  std::vector<uint8_t> out;
  std::vector<std::pair<std::string, std::string>> properties;
  if (!options.prefix.empty())
    properties.emplace_back(kBankPropertyPrefix, options.prefix);
  properties.insert(properties.end(), options.properties.begin(), options.properties.end());
  if (!properties.empty())
  {
    // Properties travel in a record with an empty name, followed by key and value texts that each
    // end in a zero byte. The lone zero after the last pair reads as an empty key and closes the
    // list, which is why ValidateInputs refuses empty keys.
    PutRecord(out, std::string(), kBankMethodProperties, 0, 0, 0, 0);
    for (const auto& kv : properties)
    {
      out.insert(out.end(), kv.first.begin(), kv.first.end());
      out.push_back(0);
      out.insert(out.end(), kv.second.begin(), kv.second.end());
      out.push_back(0);
    }
    out.push_back(0);
  }
  // Data lies back to back, so each offset is the sum of what precedes it: with a header of 100
  // bytes and entries of 40 and 60, the offsets are 100 and 140. The narrowing to 32 bits relies
  // on the size limit that WriteBankTo enforces.
  uint64_t offset = dataStart;
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const BankWrittenEntry& e = entries[i];
    PutRecord(out, e.entryName, e.method, e.unpackedSize, static_cast<uint32_t>(offset), timeStamps[i], e.dataSize);
    offset += e.dataSize;
  }
  // A record with an empty name ends the list, so no real entry may have one.
  PutRecord(out, std::string(), 0, 0, 0, 0, 0);
  return out;
}

bool ValidateInputs(const std::vector<BankInput>& inputs, const BankWriteOptions& options, std::string& error)
{
  std::set<std::string> keys;
  for (const BankInput& in : inputs)
  {
    const std::string& name = in.entryName;
    if (name.empty() || name.size() > kBankMaxNameLength || name.find('\0') != std::string::npos)
    {
      error = "'" + name.substr(0, 64) + "': an entry name must be 1 to 1023 bytes long";
      return false;
    }
    // Keys are compared instead of names, so an exact duplicate is refused here as well.
    if (!keys.insert(BankKey(name)).second)
    {
      error = "'" + name + "': two entries differ only in case";
      return false;
    }
  }
  auto hasZero = [](const std::string& s) { return s.find('\0') != std::string::npos; };
  for (const auto& kv : options.properties)
  {
    if (kv.first.empty() || hasZero(kv.first) || hasZero(kv.second))
    {
      error = "property '" + kv.first + "': keys must be non-empty texts without zero bytes";
      return false;
    }
  }
  // An empty prefix is fine, since MakeHeader then leaves the property out; a zero byte would cut
  // the text short in the header.
  if (hasZero(options.prefix))
  {
    error = "prefix: must not contain zero bytes";
    return false;
  }
  return true;
}

bool ReadWhole(const BankInput& in, std::vector<uint8_t>& bytes, std::string& error)
{
  if (in.fromMemory)
  {
    bytes = in.bytes;
    return true;
  }
  return LoadFileBytes(in.path, bytes, error);
}

// Copies a stored file into the bank; its size must be what it was when listed.
bool CopyStored(const BankInput& in, std::ostream& out, uint64_t expected, const BankWriteOptions& options,
                std::string& error)
{
  std::ifstream file(in.path, std::ios::binary);
  if (!file)
  {
    error = in.path + ": cannot open (" + std::strerror(errno) + ")";
    return false;
  }
  std::vector<char> chunk(kCopyChunk);
  uint64_t copied = 0;
  // The last read usually comes up short and ends the loop, but its bytes are still written first.
  // A file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB; one of exactly 2 MiB ends on a third read
  // that gets nothing.
  while (file)
  {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const std::streamsize got = file.gcount();
    if (got <= 0)
      break;
    out.write(chunk.data(), got);
    copied += static_cast<uint64_t>(got);
    if (options.progress)
      options.progress(static_cast<uint64_t>(got), 0);
  }
  // The header will state the listed size, and the next entry's offset builds on it, so a file
  // that grew or shrank must fail the whole bank. Failed writes to the bank are left to the
  // caller's stream check.
  if (file.bad() || copied != expected)
  {
    error = in.path + ": changed while it was read";
    return false;
  }
  return true;
}

// An entry read whole, and LZ-compressed when asked and smaller that way (runs on the
// preparer's threads: touches nothing but its own entry).
PreparedEntry PrepareEntry(const BankInput& in, uint64_t size, const BankWriteOptions& options)
{
  PreparedEntry entry;
  std::vector<uint8_t> bytes;
  // Errors go into the entry, not a shared string, because several of these may run at once; the
  // writer picks them up when it takes the entry.
  if (!ReadWhole(in, bytes, entry.error))
    return entry;
  if (bytes.size() != size)
  {
    entry.error = in.path + ": changed while it was read";
    return entry;
  }
  std::vector<uint8_t> packed;
  if (options.compress && size <= options.maxCompressedEntry)
    packed = LzEncode(bytes.data(), bytes.size());
  // Only a strictly smaller encoding counts: 1000 bytes that pack to 1000 stay stored. This must
  // be decided before either buffer is moved from.
  entry.compressed = !packed.empty() && packed.size() < bytes.size();
  entry.bytes = entry.compressed ? std::move(packed) : std::move(bytes);
  entry.ok = true;
  return entry;
}

// On failure the returned number is meaningless, so callers must look at `ok` before using it.
uint64_t InputSize(const BankInput& in, std::string& error, bool& ok)
{
  ok = true;
  if (in.fromMemory)
    return in.bytes.size();
  std::error_code ec;
  const uint64_t size = fs::file_size(in.path, ec);
  if (ec)
  {
    error = in.path + ": " + ec.message();
    ok = false;
  }
  return size;
}

}  // namespace

bool WriteBank(const std::vector<BankInput>& inputs, const BankWriteOptions& options, const std::string& outPath,
               std::string& error, std::vector<BankWrittenEntry>* written)
{
  OutputFile output(outPath);
  uint64_t bankSize = 0;
  // The order matters: Commit is reached only when opening and writing both succeeded.
  return output.Open(error) && WriteBankTo(output.Stream(), outPath, inputs, options, bankSize, error, written) &&
         output.Commit(error);
}

bool WriteBankTo(std::ostream& out, const std::string& outName, const std::vector<BankInput>& inputs,
                 const BankWriteOptions& options, uint64_t& bankSize, std::string& error,
                 std::vector<BankWrittenEntry>* written)
{
  if (!ValidateInputs(inputs, options, error))
    return false;
  std::vector<BankWrittenEntry> entries(inputs.size());
  std::vector<uint32_t> timeStamps(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i)
  {
    entries[i].entryName = inputs[i].entryName;
    timeStamps[i] = inputs[i].timeStamp;
  }
  // The header's size is fixed by the names alone: write it as a placeholder, the
  // data after it, then the real header over it.
  const size_t headerSize = MakeHeader(options, entries, timeStamps, 0).size();

  // Sizes first: the entries read into memory (to compress them, or given as bytes) are
  // prepared ahead of the writer.
  std::vector<uint64_t> sizes(inputs.size());
  std::vector<bool> inMemory(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i)
  {
    bool ok = true;
    sizes[i] = InputSize(inputs[i], error, ok);
    if (!ok)
      return false;
    // The same size test as in PrepareEntry. With compression on and the default limit, a 10 MiB
    // file is prepared in memory and a 40 MiB file is copied in chunks, while 40 MiB given as
    // bytes goes through the preparer but stays stored.
    inMemory[i] = (options.compress && sizes[i] <= options.maxCompressedEntry) || inputs[i].fromMemory;
  }
  // Captures by reference, so the inputs, sizes and options must outlive the preparer.
  auto prepare = [&inputs, &sizes, &options](size_t i) { return PrepareEntry(inputs[i], sizes[i], options); };
  ParallelEntryPreparer preparer(sizes, inMemory, prepare, EntryThreads(options.threads), kBytesInFlight);

  // The bank may begin in the middle of a stream, so the place to return to for the header is
  // remembered instead of assuming zero.
  const std::ostream::pos_type start = out.tellp();
  out.write(std::string(headerSize, '\0').data(), static_cast<std::streamsize>(headerSize));
  uint64_t total = headerSize;
  // Compares against the room left, so the sum can't overflow: with 90 of 100 bytes used, an entry
  // of 20 fails because 20 > 10. The first test keeps that subtraction from wrapping when the
  // header alone is over the limit.
  auto fits = [&](const BankInput& in, uint64_t dataSize) {
    if (total > options.maxSize || dataSize > options.maxSize - total)
    {
      error = (in.fromMemory ? in.entryName : in.path) + ": " + options.tooLarge;
      return false;
    }
    return true;
  };

  for (size_t i = 0; i < inputs.size(); ++i)
  {
    const BankInput& in = inputs[i];
    BankWrittenEntry& e = entries[i];
    const uint64_t size = sizes[i];
    // The bank's limit keeps every size and offset within 32 bits.
    if (!inMemory[i] && !fits(in, size))
      return false;
    if (inMemory[i])
    {
      // Entries are taken in input order whichever thread prepared them, so the layout doesn't
      // depend on the thread count. The limit is then checked against the packed size, not the
      // input size.
      const PreparedEntry prepared = preparer.Take(i);
      if (!prepared.ok)
      {
        error = prepared.error;
        return false;
      }
      if (!fits(in, prepared.bytes.size()))
        return false;
      e.method = prepared.compressed ? kBankMethodCompressed : kBankMethodStored;
      e.dataSize = static_cast<uint32_t>(prepared.bytes.size());
      out.write(reinterpret_cast<const char*>(prepared.bytes.data()),
                static_cast<std::streamsize>(prepared.bytes.size()));
      // Progress counts input bytes even for a packed entry, so that it adds up to the total of
      // the source files.
      if (options.progress)
        options.progress(size, 1);
    }
    else
    {
      e.method = kBankMethodStored;
      e.dataSize = static_cast<uint32_t>(size);
      if (!CopyStored(in, out, size, options, error))
        return false;
      // CopyStored has already reported the bytes chunk by chunk; only the finished entry is left
      // to count.
      if (options.progress)
        options.progress(0, 1);
    }
    e.unpackedSize = static_cast<uint32_t>(size);
    total += e.dataSize;
    // One check covers both branches, as neither looks at the stream after its own writes.
    if (!out)
    {
      error = outName + ": write failed";
      return false;
    }
  }

  // Same names and properties as the placeholder, so it has the same length and ends exactly where
  // the data begins.
  const std::vector<uint8_t> header = MakeHeader(options, entries, timeStamps, headerSize);
  out.seekp(start);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  // Goes back behind the data, so that whatever the caller writes next follows the bank instead of
  // overwriting it.
  out.seekp(0, std::ios::end);
  if (!out)
  {
    error = outName + ": write failed";
    return false;
  }
  bankSize = total;
  if (written)
    *written = std::move(entries);
  return true;
}

bool CollectBankInputs(const std::string& folder, std::vector<BankInput>& inputs, std::string& error)
{
  inputs.clear();
  std::error_code ec;
  if (!fs::is_directory(folder, ec))
  {
    error = folder + ": not a folder";
    return false;
  }
  fs::recursive_directory_iterator it(folder, ec), end;
  // Stepping with an error code instead of exceptions lets a failure to open or walk the folder
  // end the loop and be reported once below.
  for (; !ec && it != end; it.increment(ec))
  {
    std::error_code fileEc;
    if (!it->is_regular_file(fileEc))
      continue;
    BankInput in;
    in.path = it->path().string();
    // For the folder "data", the file "data/maps/a.txt" becomes "maps\a.txt".
    std::string name = fs::relative(it->path(), folder, fileEc).u8string();  // UTF-8: converted by the caller
    std::replace(name.begin(), name.end(), '/', '\\');
    in.entryName = name;
    const auto modified = it->last_write_time(fileEc);
    if (!fileEc)
    {
      // file_time_type has no portable epoch in C++17: go through both clocks' "now".
      const auto system = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          modified - fs::file_time_type::clock::now() + std::chrono::system_clock::now());
      const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
      // Times that don't fit the unsigned 32-bit field, such as any before 1970, are recorded as
      // 0, as is a time that can't be read.
      in.timeStamp = seconds > 0 && seconds <= 0xFFFFFFFFLL ? static_cast<uint32_t>(seconds) : 0;
    }
    inputs.push_back(std::move(in));
  }
  if (ec)
  {
    error = folder + ": " + ec.message();
    return false;
  }
  // Folder iteration has no guaranteed order; sorting makes the same files give the same entry
  // order. The comparison is by bytes, so "B" comes before "a".
  std::sort(inputs.begin(), inputs.end(),
            [](const BankInput& a, const BankInput& b) { return a.entryName < b.entryName; });
  return true;
}
