#pragma once
// The bank reader: loads a bank's property block and entry table once, then hands
// out streams over single entries. Stored entries are read lazily through a window of
// the bank's file buffer; compressed entries are decoded whole into memory.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "QStream.h"
#include "bank_format.h"

struct BankEntry
{
  std::string name;            // as stored, lower-cased A-Z
  uint32_t method = kBankMethodStored;
  uint32_t unpackedSize = 0;
  uint32_t timeStamp = 0;
  uint32_t dataSize = 0;
  uint64_t offset = 0;         // of the stored bytes, from the bank's start
};

class QFBank
{
public:
  QFBank() = default;
  QFBank(const QFBank&) = delete;
  QFBank& operator=(const QFBank&) = delete;

  // Opens the bank that is the byte range [start, start + length) of a file (length
  // QFileSizeToEnd: the whole rest). Writes "Load bank %s"; a file that does not exist
  // gives "Cannot open file '%s'", any other failure "Error opening bank %s".
  bool OpenFile(const std::string& path, QFileSize start = 0, QFileSize length = QFileSizeToEnd);
  // Opens a bank over any file buffer (a resource's memory, for example); `name` is
  // used in diagnostics.
  bool Open(Ref<IFileBuffer> buffer, const std::string& name);

  bool IsLoaded() const { return m_loaded; }
  const std::string& Name() const { return m_name; }
  // The "prefix" property followed by a backslash, or empty.
  const std::string& Prefix() const { return m_prefix; }
  // Other properties by key as stored.
  const std::map<std::string, std::string>& Properties() const { return m_properties; }
  // Entries in table order.
  const std::vector<BankEntry>& Entries() const { return m_entries; }
  // The entry named `name` without regard to A-Z case (cut to 1023 bytes), or nullptr.
  const BankEntry* Find(const std::string& name) const;

  // A stream over the entry's unpacked bytes, or nullptr when the name is not in the
  // bank, a compressed entry does not decode, or the packing method is unknown.
  std::unique_ptr<QIStream> OpenEntry(const std::string& name) const;
  std::unique_ptr<QIStream> OpenEntry(const BankEntry& entry) const;
  // The bank's bytes of a stored entry: [offset, offset + data size) cut at the bank's end
  // (shorter than the data size when the bank is). Null when the bank is not loaded.
  Ref<IFileBuffer> StoredWindow(const BankEntry& entry) const;

private:
  bool LoadTable();
  bool ReadProperties(QIStream& in);
  std::unique_ptr<QIStream> OpenCompressed(const BankEntry& entry) const;

  Ref<IFileBuffer> m_buffer;
  std::string m_name;
  std::string m_prefix;
  std::map<std::string, std::string> m_properties;
  std::vector<BankEntry> m_entries;
  std::unordered_map<std::string, size_t> m_index;
  bool m_loaded = false;
};

// The code page the bank records for its names (the "codepage" property: 1 to 65535), or 0
// when it records none or the value is not such a number.
unsigned BankCodePage(const QFBank& bank);

// Lower-cases A-Z only, as the entry table keys do.
std::string BankKey(const std::string& name);
