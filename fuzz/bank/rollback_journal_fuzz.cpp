// The rollback journal parser on arbitrary text: the journal lies in the install folder, where
// another program may have written it, and decides what is renamed and deleted.
#include <cstddef>
#include <cstdint>
#include <string>

#include "install_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::vector<JournalRecord> records = ParseJournal(std::string(reinterpret_cast<const char*>(data), size));
  for (const JournalRecord& record : records)
  {
    // Every accepted path stays below the install folder and reads back as itself.
    if (record.path.empty() || record.path.find(L':') != std::wstring::npos || record.path.front() == L'\\' ||
        (record.replaced && record.backup == 0))
      __builtin_trap();
    const std::vector<JournalRecord> again = ParseJournal(FormatJournalRecord(record));
    if (again.size() != 1 || again[0].path != record.path || again[0].backup != record.backup)
      __builtin_trap();
  }
  return 0;
}
