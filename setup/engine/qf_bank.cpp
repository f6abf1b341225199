/*
 * Reads a bank: a table of records, followed by the data of the entries in the same order. Open
 * resets the object and LoadTable reads records up to one with an empty name, adding up the data
 * sizes to place each entry. Find then leads from a name, folded by BankKey, to its entry, and
 * OpenEntry gives a stream over the stored bytes or over a decoded copy in memory. After a failed
 * load no entry can be found or opened.
 */
#include "qf_bank.h"

namespace {

// One record's name: bytes up to the zero byte. False at the end of the data or when
// the name is longer than the format allows.
bool ReadRecordName(QIStream& in, std::string& name)
{
  name.clear();
  for (;;)
  {
    const int c = in.get();
    if (c < 0)
      return false;
    if (c == 0)
      return true;
    // Reached only for one more character, so a name of exactly the maximum length still passes
    // when its zero byte comes next.
    if (name.size() == kBankMaxNameLength)
      return false;
    name.push_back(static_cast<char>(c));
  }
}

bool ReadU32(QIStream& in, uint32_t& value)
{
  unsigned char b[4];
  if (in.read(b, 4) != 4)
    return false;
  // Little-endian: the bytes 34 12 00 00 (hex) give 0x1234. The casts keep the shift by 24 out of
  // signed arithmetic.
  value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
  return true;
}

struct RawRecord
{
  std::string name;
  uint32_t method = 0;
  uint32_t unpackedSize = 0;
  // Read only to step past it; LoadTable derives the offsets from the data sizes.
  uint32_t offset = 0;
  uint32_t timeStamp = 0;
  uint32_t dataSize = 0;
};

bool ReadRecord(QIStream& in, RawRecord& r)
{
  // The order of the calls is the record's layout. && stops at the first field that is cut off,
  // which leaves r partly filled.
  return ReadRecordName(in, r.name) && ReadU32(in, r.method) && ReadU32(in, r.unpackedSize) &&
         ReadU32(in, r.offset) && ReadU32(in, r.timeStamp) && ReadU32(in, r.dataSize);
}

bool ReadCString(QIStream& in, std::string& text)
{
  text.clear();
  for (int c; (c = in.get()) != 0;)
  {
    if (c < 0)
      return false;
    text.push_back(static_cast<char>(c));
  }
  return true;
}

bool EqualsNoCase(const std::string& a, const char* b)
{
  // Both sides go through BankKey, so only the first kBankMaxNameLength characters count.
  return BankKey(a) == BankKey(b);
}

}  // namespace

std::string BankKey(const std::string& name)
{
  std::string key = name.substr(0, kBankMaxNameLength);
  for (char& c : key)
  {
    // Only A to Z are folded, whatever the locale; all other bytes stay as stored.
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

bool QFBank::OpenFile(const std::string& path, QFileSize start, QFileSize length)
{
  LogF("Load bank %s", path.c_str());
  Ref<FileBufferLoading> file = new FileBufferLoading(path.c_str());
  if (file->GetError())
  {
    if (file->OpenError() == LSFileNotFound)
      LogF("Cannot open file '%s'", path.c_str());
    else
      LogF("Error opening bank %s", path.c_str());
    return false;
  }
  Ref<IFileBuffer> buffer = file;
  if (start != 0 || length != QFileSizeToEnd)
  {
    // The start is checked before it is subtracted. In a file of 1000 bytes, start 900 with length
    // 101 is refused, as only 100 bytes follow.
    if (start < 0 || start > file->GetSize() || (length >= 0 && length > file->GetSize() - start))
    {
      LogF("Error opening bank %s", path.c_str());
      return false;
    }
    buffer = new FileBufferSub(buffer, start, length);
  }
  return Open(buffer, path);
}

bool QFBank::Open(Ref<IFileBuffer> buffer, const std::string& name)
{
  m_buffer = std::move(buffer);
  m_name = name;
  m_prefix.clear();
  m_properties.clear();
  m_entries.clear();
  m_index.clear();
  m_loaded = false;
  if (!m_buffer || m_buffer->GetError())
  {
    LogF("Error opening bank %s", m_name.c_str());
    return false;
  }
  m_loaded = LoadTable();
  if (!m_loaded)
  {
    // The records read before the failure are dropped, so Find returns nullptr; the prefix and
    // properties read so far remain.
    m_entries.clear();
    m_index.clear();
  }
  return m_loaded;
}

bool QFBank::ReadProperties(QIStream& in)
{
  for (;;)
  {
    std::string key, value;
    if (!ReadCString(in, key))
      return false;
    // An empty key ends the list and has no value after it.
    if (key.empty())
      return true;
    if (!ReadCString(in, value))
      return false;
    // The prefix is kept apart with a backslash appended and does not appear among the properties.
    if (EqualsNoCase(key, kBankPropertyPrefix))
      m_prefix = value + "\\";
    else
      m_properties[key] = value;
  }
}

bool QFBank::LoadTable()
{
  QIStreamDataSource in(m_buffer);
  RawRecord record;
  if (!ReadRecord(in, record))
  {
    LogF("Bad bank header %s", m_name.c_str());
    return false;
  }
  // The properties record is optional and is recognised only in first place. Its name is empty
  // like the terminator's, so the method tells the two apart.
  if (record.name.empty() && record.method == kBankMethodProperties)
  {
    if (!ReadProperties(in))
    {
      LogF("Bad bank header %s", m_name.c_str());
      return false;
    }
    auto encryption = m_properties.find(kBankPropertyEncryption);
    // A property that is present but empty counts as no encryption.
    if (encryption != m_properties.end() && !encryption->second.empty())
    {
      // No table decoders are registered in this program.
      LogF("Unknown encryption %s", encryption->second.c_str());
      return false;
    }
    if (!ReadRecord(in, record))
    {
      LogF("Bad bank header %s", m_name.c_str());
      return false;
    }
  }

  // Summed in 64 bits, since the 32-bit sizes of several entries can exceed 4 GB together.
  uint64_t dataSum = 0;
  while (!record.name.empty())
  {
    BankEntry entry;
    entry.name = BankKey(record.name);
    entry.method = record.method;
    entry.unpackedSize = record.unpackedSize;
    entry.timeStamp = record.timeStamp;
    entry.dataSize = record.dataSize;
    entry.offset = dataSum;  // relative to the data start until the terminator is read
    dataSum += record.dataSize;
    // The first of several same-named entries keeps the name.
    m_index.emplace(entry.name, m_entries.size());
    // The entry must be indexed before this: size() is still its coming position, and the move
    // takes its name away.
    m_entries.push_back(std::move(entry));
    if (!ReadRecord(in, record))
    {
      LogF("Bad bank header %s", m_name.c_str());
      return false;
    }
  }

  // The stream now stands just behind the terminator, where the data begins. With sizes 100, 50
  // and 30 and a data start of 400, the offsets 0, 100 and 150 become 400, 500 and 550, and the
  // expected size is 580.
  const uint64_t dataStart = static_cast<uint64_t>(in.tellg());
  for (BankEntry& entry : m_entries)
    entry.offset += dataStart;
  const uint64_t expected = dataStart + dataSum;
  const uint64_t got = static_cast<uint64_t>(m_buffer->GetSize());
  // A short bank is logged but still loads, so the entries that lie before the cut stay readable.
  if (expected > got)
    LogF("Data file too short '%s'. Expected %d B, got %d B", m_name.c_str(), static_cast<int>(expected),
         static_cast<int>(got));
  return true;
}

const BankEntry* QFBank::Find(const std::string& name) const
{
  auto it = m_index.find(BankKey(name));
  // The pointer leads into m_entries and is valid only until the next Open.
  return it == m_index.end() ? nullptr : &m_entries[it->second];
}

std::unique_ptr<QIStream> QFBank::OpenEntry(const std::string& name) const
{
  const BankEntry* entry = Find(name);
  if (!entry)
    return nullptr;
  return OpenEntry(*entry);
}

std::unique_ptr<QIStream> QFBank::OpenEntry(const BankEntry& entry) const
{
  if (!m_loaded)
    return nullptr;
  switch (entry.method)
  {
  case kBankMethodStored:
    // Beyond the end of a short bank the window is clamped, so the entry reads short.
    return std::make_unique<QIStreamDataSource>(StoredWindow(entry));
  case kBankMethodCompressed:
    return OpenCompressed(entry);
  default:
    LogF("Unknown compression manager");
    return nullptr;
  }
}

Ref<IFileBuffer> QFBank::StoredWindow(const BankEntry& entry) const
{
  if (!m_loaded)
    return Ref<IFileBuffer>();
  return new FileBufferSub(m_buffer, static_cast<QFileSize>(entry.offset), entry.dataSize);
}

std::unique_ptr<QIStream> QFBank::OpenCompressed(const BankEntry& entry) const
{
  const QFileSize bankSize = m_buffer->GetSize();
  // The comparison keeps the unsigned subtraction from wrapping for an entry that starts past the
  // end. In a bank of 1000 bytes, an entry at 900 with a dataSize of 300 has 100 bytes available,
  // and the size limit below is worked out from those.
  const uint64_t available =
      entry.offset >= static_cast<uint64_t>(bankSize) ? 0 : static_cast<uint64_t>(bankSize) - entry.offset;
  const uint64_t stored = entry.dataSize < available ? entry.dataSize : available;
  // A claimed size the stored bytes cannot produce is refused before allocating it.
  if (entry.unpackedSize > stored * kBankMaxExpansion + 18 || entry.unpackedSize > 0x7FFFFFFFu)
  {
    LogF("Bad compressed entry %s in %s", entry.name.c_str(), m_name.c_str());
    return nullptr;
  }
  Ref<IFileBuffer> window = new FileBufferSub(m_buffer, static_cast<QFileSize>(entry.offset), entry.dataSize);
  QIStreamDataSource in(window);
  Ref<FileBufferMemory> output = new FileBufferMemory(entry.unpackedSize);
  unsigned char lzWindow[ssCompress::WindowSize];
  // The cast to long holds where long has 32 bits, as on Windows, because sizes above 0x7FFFFFFF
  // were refused above. When decoding fails, the partly filled output is released with its Ref.
  if (!ssCompress::Decode(lzWindow, static_cast<long>(entry.unpackedSize), in,
                          reinterpret_cast<unsigned char*>(output->GetWritableData())))
    return nullptr;
  // The stream keeps the decoded block alive.
  return std::make_unique<QIStreamDataSource>(Ref<IFileBuffer>(output));
}

unsigned BankCodePage(const QFBank& bank)
{
  const auto property = bank.Properties().find(kBankPropertyCodePage);
  if (property == bank.Properties().end())
    return 0;
  const std::string& text = property->second;
  // Digits only and at most five of them, so stoul below can neither throw nor accept a sign or
  // spaces.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  const unsigned long value = std::stoul(text);
  // Five digits can still exceed 65535: "65001" gives 65001, while "70000" gives 0, the same
  // answer as for a bank that records none.
  return value <= 65535 ? static_cast<unsigned>(value) : 0;
}
