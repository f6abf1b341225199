// The bank reader on arbitrary bytes: table loading, lookups and every entry read.
#include <cstddef>
#include <cstdint>
#include <string>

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
  bank.OpenEntry(std::string(reinterpret_cast<const char*>(data), size < 2000 ? size : 2000));
  return 0;
}
