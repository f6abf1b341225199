// The bank reader on arbitrary bytes: table loading, lookups and every entry read, also
// through the copy job's sources (a stored entry that ends cleanly delivered its whole size).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "copy_core.h"
#include "qf_bank.h"
#include "quiet_diagnostics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  SilenceDiagnostics();
  QFBank bank;
  if (!bank.Open(Ref<IFileBuffer>(new FileBufferFromMemory(data, size)), "fuzz"))
    return 0;
  char buffer[4096];
  for (const BankEntry& entry : bank.Entries())
  {
    if (bank.Find(entry.name) == nullptr)
      __builtin_trap();
    std::unique_ptr<QIStream> in = bank.OpenEntry(entry);
    if (!in)
      continue;
    while (in->read(buffer, sizeof buffer) == sizeof buffer)
    {
    }
  }
  static std::vector<uint8_t> copyBuffer(kStoredReadSize);
  for (const BankEntry& entry : bank.Entries())
  {
    for (bool gunzip : {false, true})
    {
      std::unique_ptr<CopySource> source = OpenEntrySource(bank, entry.name, gunzip);
      if (!source)
        continue;
      uint64_t total = 0;
      long long got;
      while ((got = source->Read(copyBuffer.data(), source->ReadSize())) > 0)
        total += static_cast<uint64_t>(got);
      const BankEntry* first = bank.Find(entry.name);
      if (got == 0 && !gunzip && first->method == kBankMethodStored && total != first->dataSize)
        __builtin_trap();
    }
  }
  bank.OpenEntry(std::string(reinterpret_cast<const char*>(data), size < 2000 ? size : 2000));
  return 0;
}
