#pragma once
// Writes banks in the format the installer's bank reader reads (see bank_format.h).
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// One entry to write: the bytes of a file by path, or bytes held in memory.
struct BankInput
{
  std::string entryName;       // with backslashes, 1..1023 bytes
  std::string path;            // source file, when bytes are not given
  std::vector<uint8_t> bytes;  // used when `fromMemory`
  bool fromMemory = false;
  uint32_t timeStamp = 0;      // seconds since 1970, kept in the record
};

struct BankWriteOptions
{
  // LZ-compress entries whose encoding is smaller than the file.
  bool compress = false;
  // Larger entries stay stored: the installer decodes compressed entries whole in memory,
  // and this keeps a whole installation within 64 MiB (see bench/engine).
  uint64_t maxCompressedEntry = 32u << 20;
  // Written as the "prefix" property when not empty.
  std::string prefix;
  // Further properties, in order.
  std::vector<std::pair<std::string, std::string>> properties;
  // Threads that read and compress entries ahead of the writer (0: one per core). The
  // bank is the same whatever the number.
  unsigned threads = 0;
  // Called as the entries go in: input bytes since the last call, and entries finished.
  std::function<void(uint64_t bytes, uint64_t entries)> progress;
  // The most bytes the bank may take (offsets inside a data module are 32-bit), and what
  // the error says after the entry's name when it would take more.
  uint64_t maxSize = 0xFFFFFFFFu;
  std::string tooLarge = "the bank would exceed 4 GiB";
};

// What was written for one entry (for reports and tests).
struct BankWrittenEntry
{
  std::string entryName;
  uint32_t method = 0;
  uint32_t unpackedSize = 0;
  uint32_t dataSize = 0;
};

// Writes the bank to `outPath` through a temporary file that is renamed at the end, so
// a failure leaves nothing behind. False with the file and the reason in `error`.
bool WriteBank(const std::vector<BankInput>& inputs, const BankWriteOptions& options, const std::string& outPath,
               std::string& error, std::vector<BankWrittenEntry>* written = nullptr);

// Writes the bank into `out` from its current position (offsets in the bank count from
// there), leaving the position at the bank's end, and its length in `bankSize`. `outName`
// names the output in errors. Copies in chunks: memory does not grow with the bank.
bool WriteBankTo(std::ostream& out, const std::string& outName, const std::vector<BankInput>& inputs,
                 const BankWriteOptions& options, uint64_t& bankSize, std::string& error,
                 std::vector<BankWrittenEntry>* written = nullptr);

// The entries for every regular file below `folder`, named by their path relative to
// it with backslashes in UTF-8 (the caller converts them into the kit's code page), sorted
// by name. False with a reason when the folder cannot be
// read.
bool CollectBankInputs(const std::string& folder, std::vector<BankInput>& inputs, std::string& error);
